#include "InputFile.h"

#include "ReadSome.h"
#include "omba/common/FileDescriptor.h"
#include "omba/feed/Report.h"
#include "omba/feed/FeedError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace omba::cli {
namespace {

// Opens `file` for reading, or throws FeedError(Input) naming `source` and why.
FileDescriptor OpenForReading(const std::string& file, std::string_view source) {
    int fd = -1;
    do {
        fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) RaiseReadFailure(source, errno);
    return FileDescriptor(fd);
}

[[noreturn]] void RaiseTooLarge(std::string_view source) {
    throw FeedError(FeedError::Kind::Input, "impossibile leggere " + std::string(source) + ": supera il limite di " +
                                                std::to_string(kMaxInputBytes) + " byte");
}

// Reads `fd` a piece at a time into the reader; `source` names it in errors.
StationSnapshot ComposeFrom(int fd, std::string_view source) {
    struct stat status {};
    if (fstat(fd, &status) != 0) RaiseReadFailure(source, errno);
    const bool sized = S_ISREG(status.st_mode) && status.st_size > 0;
    const auto expected = sized ? static_cast<std::uintmax_t>(status.st_size) : 0;
    if (expected > kMaxInputBytes) RaiseTooLarge(source);
    std::size_t total = 0;
    const BodySource read = [&](char* into, std::size_t room) {
        // One byte beyond the limit is enough to know the input is too large.
        const std::size_t got = ReadSome(fd, into, std::min(room, kMaxInputBytes + 1 - total), source);
        total += got;
        if (total > kMaxInputBytes) RaiseTooLarge(source);
        return got;
    };
    return ComposeSnapshotFrom(read, static_cast<std::size_t>(expected));
}

}  // namespace

StationSnapshot ComposeInputFile(const std::string& file) {
    const std::string source = SourceName(file);
    if (file == "-") return ComposeFrom(STDIN_FILENO, source);
    const FileDescriptor input = OpenForReading(file, source);
    return ComposeFrom(input.get(), source);
}


}  // namespace omba::cli
