// Fuzz target: the password that a password file or standard input holds is its first line: a
// prefix of the bytes with no LF in it, all of them when they hold no LF, and one CR shorter than
// the line at most.

#include "omba/settings/PasswordRule.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view password = omba::PasswordInText(text);
    Check(password.data() == text.data() || password.empty());
    Check(text.starts_with(password));
    Check(password.find('\n') == std::string_view::npos);
    const std::size_t lineEnd = text.find('\n');
    if (lineEnd == std::string_view::npos) {
        Check(password.size() == text.size());
    } else {
        // What follows the password up to the LF is nothing, or the CR of a CR LF.
        const std::string_view rest = text.substr(password.size(), lineEnd + 1 - password.size());
        Check(rest == "\n" || rest == "\r\n");
    }
    return 0;
}
