#pragma once

#include <string>
#include <string_view>

namespace omba {

// A value made fit for one log line: backslashes doubled, C0 controls, DEL and bytes that are not
// UTF-8 written as \xHH, and C1 controls and the Unicode line and paragraph separators as \uHHHH.
// Other UTF-8 text stays as it is, so that no value can break the line or reach the terminal as
// a control sequence.
std::string EscapeForLog(std::string_view value);

}  // namespace omba
