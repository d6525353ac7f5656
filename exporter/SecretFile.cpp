// STAND-IN until Omba::settings provides ReadSecretFile: see SecretFile.h.

#include "SecretFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace omba {
namespace {

// Closes the descriptor it holds.
class FileDescriptor {
public:
    // Takes over fd, which may be negative after a failed open; nothing is closed then.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same number twice, and the second close could hit a descriptor opened
    // meanwhile.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Counts the raw bytes, line end included: 65536 pass, 65537 do not.
constexpr std::size_t kMaxSecretBytes = 64 * 1024;

// True when the file, links followed, lies directly in the directory systemd gave this service.
bool InCredentialsDirectory(const std::string& path) {
    const char* directory = std::getenv("CREDENTIALS_DIRECTORY");
    if (directory == nullptr || *directory == '\0') return false;
    std::error_code error;
    const auto file = std::filesystem::canonical(path, error);
    if (error) return false;
    const auto credentials = std::filesystem::canonical(directory, error);
    // The parent must match exactly, so a file in a subfolder does not count.
    return !error && file.parent_path() == credentials;
}

}  // namespace

std::optional<std::string> ReadSecretFile(const std::string& path, std::ostream& diagnostics) {
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; the regular-file check below then refuses both.
    const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        diagnostics << "cannot open the password file " << path << '\n';
        return std::nullopt;
    }
    struct stat status {};
    if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        diagnostics << "the password file " << path << " is not a regular file\n";
        return std::nullopt;
    }
    if (!InCredentialsDirectory(path)) {
        if (status.st_uid != geteuid()) {
            diagnostics << "the password file " << path << " is not owned by you\n";
            return std::nullopt;
        }
        // Mode 0640 leaves 0040 under this mask and is refused; 0600 leaves 0.
        if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            diagnostics << "the password file " << path << " has group or other access; run chmod 600 on it\n";
            return std::nullopt;
        }
    }
    std::string secret;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            diagnostics << "cannot read the password file " << path << '\n';
            return std::nullopt;
        }
        if (got == 0) break;
        secret.append(buffer, static_cast<std::size_t>(got));
        // Checked after each block, so an endless file cannot grow the string by more than one
        // buffer past the limit.
        if (secret.size() > kMaxSecretBytes) {
            diagnostics << "the password file " << path << " is too large\n";
            return std::nullopt;
        }
    }
    // LF goes before CR, so "abc\r\n" becomes "abc", while "abc\n\n" keeps one LF. An empty file
    // gives an empty secret, not nothing.
    if (!secret.empty() && secret.back() == '\n') secret.pop_back();
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
    return secret;
}

}  // namespace omba
