#pragma once

// The one gate every file the settings library reads passes: opened without blocking, then judged
// on the open descriptor, so that what is read is the file that was judged.

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace omba {

// Larger files are not read at all.
inline constexpr std::size_t kMaxTrustedFileBytes = 1024 * 1024;

struct TrustRules {
    std::string_view subject;         // what a warning says is ignored: "settings", "password file"
    bool othersMayRead = false;       // else any group or other permission bit refuses the file
    bool rootCredential = false;      // a root-owned 0400 file, or 0440 with an ACL, is trusted too
    bool silentWhenMissing = false;   // a file that does not exist is no warning
};

struct TrustedFile {
    std::string content;
    bool othersHaveAccess = false;    // group or others have some permission bit on the file
};

// Opens `path` (links followed) with O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_NOCTTY and reads it when the
// open descriptor is a regular file of at most kMaxTrustedFileBytes, owned by the user, that group
// and others cannot write (nor read, unless rules.othersMayRead). Otherwise writes one warning,
// "ombatelvoraxml: <subject> ignored: <path> <why>", gives <why> to `refusal` when it is given,
// and returns nothing.
std::optional<TrustedFile> ReadTrustedFile(const std::string& path, const TrustRules& rules,
                                           std::ostream& diagnostics, std::string* refusal = nullptr);

}  // namespace omba
