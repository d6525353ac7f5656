/*
 * Reads a password from a file that passes the checks of ReadTrustedFile. The path's place decides
 * the rules: inside the systemd credentials directory a root-owned credential is accepted as well.
 * A refused file gives nothing, and ReadTrustedFile has then written the warning.
 */
#include "omba/settings/Settings.h"

#include "TrustedFile.h"
#include "omba/settings/PasswordRule.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace omba {
namespace {

// True when `path`, links resolved, lies inside $CREDENTIALS_DIRECTORY, where systemd's
// LoadCredential puts a service's credentials (owned by root, mode 0400, or 0440 with an ACL).
bool IsInsideCredentialsDirectory(const std::string& path) {
    const char* directory = std::getenv("CREDENTIALS_DIRECTORY");
    if (directory == nullptr || directory[0] != '/') return false;
    std::error_code error;
    const std::filesystem::path base = std::filesystem::canonical(directory, error);
    if (error) return false;
    const std::filesystem::path file = std::filesystem::canonical(path, error);
    if (error) return false;
    // Compares whole path components, not characters: with base /run/a, the file /run/a/b is
    // inside, while /run/ab/c and /run/a itself are not.
    const auto [baseEnd, fileAt] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
    return baseEnd == base.end() && fileAt != file.end();
}

}  // namespace

std::optional<std::string> ReadSecretFile(const std::string& path, std::ostream& diagnostics) {
    const TrustRules rules{.subject = "password file", .rootCredential = IsInsideCredentialsDirectory(path)};
    auto file = ReadTrustedFile(path, rules, diagnostics);
    if (!file) return std::nullopt;
    std::string secret = std::move(file->content);
    // Only the length of PasswordInText's result is used: the content is cut in place to that many
    // leading bytes.
    secret.resize(PasswordInText(secret).size());
    return secret;
}

}  // namespace omba
