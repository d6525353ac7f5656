#include "omba/common/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace omba {

FileDescriptor OpenForReading(const std::string& path) {
    return FileDescriptor(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

std::optional<std::string> NotARegularFile(mode_t mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

std::optional<std::string> ReadUpTo(int fd, std::size_t limit, int& error) {
    std::string content;
    char buffer[65536];
    while (content.size() <= limit) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) return content;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return std::nullopt;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    error = EFBIG;
    return std::nullopt;
}

std::string BytesInWords(std::size_t bytes) {
    constexpr std::size_t kMiB = 1024 * 1024;
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t limit, std::string& why) {
    const FileDescriptor file = OpenForReading(path);
    if (!file.valid()) {
        why = std::string("cannot be opened: ") + std::strerror(errno);
        return std::nullopt;
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0) {
        why = std::string("cannot be read: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (const auto kind = NotARegularFile(status.st_mode)) {
        why = "is " + *kind + ", not a regular file";
        return std::nullopt;
    }
    int error = 0;
    auto text = ReadUpTo(file.get(), limit, error);
    if (!text) why = error == EFBIG ? "is larger than " + BytesInWords(limit) : std::string("cannot be read: ") + std::strerror(error);
    return text;
}

}  // namespace omba
