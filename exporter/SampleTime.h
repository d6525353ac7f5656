#pragma once

#include <ctime>
#include <optional>
#include <string_view>

namespace omba::exporter {

// A station's sample time, "dd/mm/yy" or "dd/mm/yyyy", a space, then "hh:mm" or "hh:mm:ss", read
// in this process's time zone (two-digit years are 20yy). Gives nothing for any other form, or
// for a date or time out of range.
std::optional<std::time_t> ParseSampleTime(std::string_view text);

}  // namespace omba::exporter
