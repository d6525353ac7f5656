#pragma once

#include <string>
#include <string_view>

namespace omba::exporter {

// A text made fit for one log line: a line feed becomes "\n", and the rest is escaped as every log
// line of the project is (omba::EscapeForLog): C0 controls, DEL and bytes that are not UTF-8 as
// \xHH, C1 controls and the line and paragraph separators as \uHHHH, a backslash doubled.
std::string EscapeForLog(std::string_view text);

}  // namespace omba::exporter
