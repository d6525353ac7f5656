#pragma once

// Log lines of the demo feed: every value taken from a request is escaped so that it can neither
// break the line nor reach the terminal as a control sequence.

#include <string>
#include <string_view>

namespace omba::demo {

// The value with its backslashes doubled, C0 controls, DEL and bytes that are not UTF-8 written
// as \xHH, and C1 controls and the Unicode line and paragraph separators as \uHHHH. Other UTF-8
// text stays as it is.
std::string EscapeForLog(std::string_view value);

// Writes one whole line (a line break is added) to standard error, never interleaved with another.
void WriteLogLine(std::string_view line);

}  // namespace omba::demo
