#include "TrustedFile.h"

#include "omba/common/FileDescriptor.h"
#include "omba/common/RegularFile.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace omba {
namespace {

constexpr mode_t kOthersAccess = S_IRWXG | S_IRWXO;
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

// An access ACL beyond the mode bits; then the group bits of the mode are the ACL's mask.
bool HasAccessAcl(int fd) { return fgetxattr(fd, "system.posix_acl_access", nullptr, 0) > 0; }

// As systemd's LoadCredential leaves a credential: owned by root, mode 0400, or 0440 when an ACL
// lets the service's user read it.
bool IsSystemdCredential(int fd, const struct stat& status) {
    const mode_t permissions = status.st_mode & 07777;
    return status.st_uid == 0 && (permissions == 0400 || (permissions == 0440 && HasAccessAcl(fd)));
}

// What is wrong with the open file for these rules, or nothing when it may be read.
std::optional<std::string> Fault(int fd, const struct stat& status, const TrustRules& rules) {
    if (!S_ISREG(status.st_mode)) return "is not a regular file";
    if (rules.rootCredential && IsSystemdCredential(fd, status)) return std::nullopt;
    if (status.st_uid != geteuid()) return "is not owned by you";
    if ((status.st_mode & kOthersWrite) != 0) return "can be written by group or others; run chmod go-w on it";
    if (!rules.othersMayRead && (status.st_mode & kOthersAccess) != 0) {
        return "has group or world access; run chmod 600 on it";
    }
    return std::nullopt;
}

}  // namespace

std::optional<TrustedFile> ReadTrustedFile(const std::string& path, const TrustRules& rules,
                                           std::ostream& diagnostics, std::string* refusal) {
    const auto refuse = [&](const std::string& why) -> std::optional<TrustedFile> {
        diagnostics << "ombatelvoraxml: " << rules.subject << " ignored: " << path << ' ' << why << '\n';
        if (refusal != nullptr) *refusal = why;
        return std::nullopt;
    };
    const FileDescriptor file = OpenForReading(path);
    if (file.get() < 0) {
        const int error = errno;
        if (rules.silentWhenMissing && (error == ENOENT || error == ENOTDIR)) return std::nullopt;
        return refuse(std::string("cannot be opened: ") + std::strerror(error));
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0) return refuse(std::string("cannot be read: ") + std::strerror(errno));
    if (const auto fault = Fault(file.get(), status, rules)) return refuse(*fault);

    int error = 0;
    auto content = ReadUpTo(file.get(), kMaxTrustedFileBytes, error);
    if (!content) {
        if (error == EFBIG) return refuse("is larger than 1 MiB");
        return refuse(std::string("cannot be read: ") + std::strerror(error));
    }
    return TrustedFile{std::move(*content), (status.st_mode & kOthersAccess) != 0};
}

}  // namespace omba
