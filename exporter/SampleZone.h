#pragma once

#include <date/date.h>

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace omba::exporter {

// The instants a wall time stands for in a zone: one, none (the zone skips it, as in the hour
// summer time starts) or two (the zone has it twice, as in the hour summer time ends).
struct ZoneInstants {
    enum class Kind { Unique, Nonexistent, Ambiguous };
    Kind kind = Kind::Nonexistent;
    // Unique: both are the instant. Ambiguous: the first and the second, earlier < later.
    std::time_t earlier = 0;
    std::time_t later = 0;
};

// A zone that the stations' sample times are read in.
class SampleZone {
public:
    virtual ~SampleZone() = default;

    // What `wall` (a valid date, years 0 to 9999, and a time of day) is in this zone.
    virtual ZoneInstants Convert(date::local_seconds wall) const = 0;
};

// The zone named `name` in the system's zone data (an IANA name such as "Europe/Rome"), or for an
// empty name the local zone: whatever TZ says to the C library, read as the C library reads it.
// Gives nothing, and writes why to `error`, for a name the zone data does not hold, and for the
// local zone when TZ names a file that the C library would wait on (LocalZoneFault). Call it
// before any thread starts.
std::shared_ptr<const SampleZone> FindSampleTimeZone(std::string_view name, std::string& error);

}  // namespace omba::exporter
