#pragma once

// Log lines of the demo feed: every value taken from a request is escaped so that it can neither
// break the line nor reach the terminal as a control sequence.

#include "omba/common/LogText.h"

#include <string>
#include <string_view>

namespace omba::demo {

// Each value taken from a request, escaped for the line.
using omba::EscapeForLog;

// Writes one whole line (a line break is added) to standard error, never interleaved with another.
void WriteLogLine(std::string_view line);

}  // namespace omba::demo
