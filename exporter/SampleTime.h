#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace omba::exporter {

// The zone named `name` in the system's zone data (an IANA name such as "Europe/Rome"), or for
// an empty name the local zone: the one TZ names when it is set, else the system's own
// (/etc/localtime), else UTC, as the C library would take it. Gives nothing, and writes why to
// `error`, for a name the zone data does not hold.
const date::time_zone* FindSampleTimeZone(std::string_view name, std::string& error);

// The zone that ParseSampleTime(text) reads in from now on. Call it before any thread starts;
// until it is called, the local zone is used.
void UseSampleTimeZone(const date::time_zone& zone);

// A station's sample time, "dd/mm/yy" or "dd/mm/yyyy", a space, then "hh:mm" or "hh:mm:ss", as a
// wall time in `zone` (two-digit years are 20yy). Gives nothing for any other form, for a date or
// time out of range, and for a wall time that the zone skips (the hour summer time starts). A wall
// time that happens twice (the hour summer time ends) is the later of the two when that is not
// after `now`, else the earlier.
std::optional<std::time_t> ParseSampleTime(std::string_view text, const date::time_zone& zone,
                                           std::chrono::system_clock::time_point now);

// The same in the zone chosen by UseSampleTimeZone, at the present time.
std::optional<std::time_t> ParseSampleTime(std::string_view text);

}  // namespace omba::exporter
