/*
 * Turns a station's written sample time into an instant in two steps: ReadWallTime checks the text
 * strictly and gives a wall time without a zone, then a SampleZone says which instants that wall
 * time stands for. The one-argument ParseSampleTime takes its zone from chosenZone, which
 * UseSampleTimeZone sets without a lock, so the zone must be settled before threads parse.
 */
#include "SampleTime.h"

#include "LocalZone.h"

#include <string>
#include <utility>

namespace omba::exporter {
namespace {

// Reads exactly `count` digits at `at`, moving past them.
bool Digits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
    // `at` never passes the end of the text, so this unsigned subtraction cannot wrap.
    if (text.size() - at < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    at += count;
    return true;
}

bool Char(std::string_view text, std::size_t& at, char expected) {
    if (at >= text.size() || text[at] != expected) return false;
    ++at;
    return true;
}

// The wall time that `text` writes, with no zone yet.
std::optional<date::local_seconds> ReadWallTime(std::string_view text) {
    std::size_t at = 0;
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!Digits(text, at, 2, day) || !Char(text, at, '/') || !Digits(text, at, 2, month) || !Char(text, at, '/')) {
        return std::nullopt;
    }
    // The run of digits is measured first and then read again from its start, because only two or
    // four digits make a year: "24" gives 2024, "0024" stays the year 24 and "024" is refused.
    const std::size_t yearStart = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    const std::size_t yearDigits = at - yearStart;
    at = yearStart;
    if ((yearDigits != 2 && yearDigits != 4) || !Digits(text, at, yearDigits, year)) return std::nullopt;
    if (yearDigits == 2) year += 2000;
    if (!Char(text, at, ' ') || !Digits(text, at, 2, hour) || !Char(text, at, ':') || !Digits(text, at, 2, minute)) {
        return std::nullopt;
    }
    // Seconds may be missing and then count as 0, but whatever follows the minutes must be a colon
    // and two digits: "12:30:" is refused.
    if (at < text.size() && (!Char(text, at, ':') || !Digits(text, at, 2, second))) return std::nullopt;
    if (at != text.size()) return std::nullopt;

    const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                   date::day{static_cast<unsigned>(day)}};
    // ok() refuses days the month does not have, such as 31/04 or 29/02/23.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return date::local_days{ymd} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
           std::chrono::seconds{second};
}

std::shared_ptr<const SampleZone> chosenZone;

}  // namespace

void UseSampleTimeZone(std::shared_ptr<const SampleZone> zone) {
    chosenZone = std::move(zone);
}

std::optional<std::time_t> ParseSampleTime(std::string_view text, const SampleZone& zone,
                                           std::chrono::system_clock::time_point now) {
    const std::optional<date::local_seconds> wall = ReadWallTime(text);
    if (!wall) return std::nullopt;
    const ZoneInstants instants = zone.Convert(*wall);
    switch (instants.kind) {
        case ZoneInstants::Kind::Unique:
            return instants.earlier;
        case ZoneInstants::Kind::Nonexistent:
            return std::nullopt;
        case ZoneInstants::Kind::Ambiguous:
            // If 02:30 stands for both 00:30 and 01:30 UTC and `now` is 01:00 UTC, the later would
            // lie in the future, so 00:30 is taken.
            return instants.later <= std::chrono::system_clock::to_time_t(now) ? instants.later : instants.earlier;
    }
    return std::nullopt;
}

std::optional<std::time_t> ParseSampleTime(std::string_view text) {
    const SampleZone* zone = chosenZone.get();
    if (zone == nullptr) {
        // Built once, on the first call that finds no chosen zone; the language makes this safe
        // when several threads arrive together.
        static const std::shared_ptr<const SampleZone> localZone = MakeLocalZone();
        zone = localZone.get();
    }
    return ParseSampleTime(text, *zone, std::chrono::system_clock::now());
}

}  // namespace omba::exporter
