#pragma once

#include "SampleZone.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>

namespace omba::exporter {

// The zone that ParseSampleTime(text) reads in from now on. Call it before any thread starts;
// until it is called, the local zone is used.
void UseSampleTimeZone(std::shared_ptr<const SampleZone> zone);

// A station's sample time, "dd/mm/yy" or "dd/mm/yyyy", a space, then "hh:mm" or "hh:mm:ss", as a
// wall time in `zone` (two-digit years are 20yy). Gives nothing for any other form, for a date or
// time out of range, and for a wall time that the zone skips (the hour summer time starts). A wall
// time that happens twice (the hour summer time ends) is the later of the two when that is not
// after `now`, else the earlier.
std::optional<std::time_t> ParseSampleTime(std::string_view text, const SampleZone& zone,
                                           std::chrono::system_clock::time_point now);

// The same in the zone chosen by UseSampleTimeZone, at the present time.
std::optional<std::time_t> ParseSampleTime(std::string_view text);

}  // namespace omba::exporter
