#pragma once

#include <cstddef>
#include <string_view>

namespace omba {

// The password that a password file or standard input holds: its first line, without the LF or
// CR LF that ends it; all of the text when it has no LF. A CR that no LF follows is part of the
// password. The result is a prefix of `text` and holds no LF.
constexpr std::string_view PasswordInText(std::string_view text) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return text;
    const std::string_view line = text.substr(0, end);
    return line.ends_with('\r') ? line.substr(0, end - 1) : line;
}

}  // namespace omba
