#pragma once

#include <string>
#include <string_view>

namespace omba::exporter {

// A text made fit for one log line: a line feed becomes "\n", a backslash "\\", and every other
// control character (C0, DEL) "\xHH". Other bytes, UTF-8 included, pass unchanged.
std::string EscapeForLog(std::string_view text);

}  // namespace omba::exporter
