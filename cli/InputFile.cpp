#include "InputFile.h"

#include "ReadSome.h"
#include "omba/feed/ComposeReport.h"
#include "omba/feed/FeedError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace omba::cli {
namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;

class OpenFile {
public:
    explicit OpenFile(const std::string& file, std::string_view source) {
        do {
            fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) RaiseReadFailure(source, errno);
    }
    ~OpenFile() { close(fd_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

[[noreturn]] void RaiseTooLarge(std::string_view source) {
    throw FeedError(FeedError::Kind::Input, "impossibile leggere " + std::string(source) + ": supera il limite di " +
                                                std::to_string(kMaxInputBytes) + " byte");
}

// Fills `into` from `fd` until it is full or the input ends; returns how many bytes it holds.
std::size_t ReadFully(int fd, char* into, std::size_t size, std::string_view source) {
    std::size_t filled = 0;
    while (filled < size) {
        const std::size_t got = ReadSome(fd, into + filled, size - filled, source);
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

}  // namespace

std::string ReadToEnd(int fd, std::string_view source) {
    struct stat status {};
    if (fstat(fd, &status) != 0) RaiseReadFailure(source, errno);
    const bool sized = S_ISREG(status.st_mode) && status.st_size > 0;
    const auto expected = sized ? static_cast<std::uintmax_t>(status.st_size) : 0;
    if (expected > kMaxInputBytes) RaiseTooLarge(source);

    std::string bytes;
    std::size_t size = 0;
    if (expected > 0) {
        bytes.resize(static_cast<std::size_t>(expected));
        size = ReadFully(fd, bytes.data(), bytes.size(), source);
        if (size < bytes.size()) {
            bytes.resize(size);
            return bytes;
        }
        // Full as fstat said; a file that grew meanwhile goes on below.
        char probe[4096];
        const std::size_t more = ReadSome(fd, probe, sizeof probe, source);
        if (more == 0) return bytes;
        bytes.append(probe, more);
        size = bytes.size();
    }
    for (;;) {
        if (size > kMaxInputBytes) RaiseTooLarge(source);
        // One byte beyond the limit is enough to know the input is too large.
        const std::size_t room = std::min(kBlockSize, kMaxInputBytes + 1 - size);
        bytes.resize(size + room);
        const std::size_t got = ReadSome(fd, bytes.data() + size, room, source);
        size += got;
        bytes.resize(size);
        if (got == 0) return bytes;
    }
}

namespace {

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
    const OpenFile input(file, source);
    return ComposeFrom(input.fd(), source);
}

std::string ReadInputFile(const std::string& file) {
    const std::string source = SourceName(file);
    if (file == "-") return ReadToEnd(STDIN_FILENO, source);
    const OpenFile input(file, source);
    return ReadToEnd(input.fd(), source);
}

}  // namespace omba::cli
