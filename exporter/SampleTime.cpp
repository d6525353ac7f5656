/*
 * Turns the text of a sample time into a time_t in two steps: a cursor moves through the text
 * field by field to give a wall time with no zone, then the zone's offset at that wall time makes
 * it an instant. A failed zone lookup comes back as a null pointer with a message, not as an
 * exception. The chosen zone is one plain pointer read by each parse without a lock, so it must be
 * set before threads start.
 */
#include "SampleTime.h"

#include <date/tz.h>

#include <cstdlib>
#include <stdexcept>

namespace omba::exporter {
namespace {

// Reads exactly `count` digits at `at`, moving past them.
bool Digits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
    // The subtraction is unsigned and relies on at never passing text.size(). On failure at stays
    // put, though value may already hold part of the number.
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
    // The digits are counted first and at then goes back, since Digits needs an exact count: "24"
    // becomes 2024, "2024" stays, and three digits are refused.
    const std::size_t yearStart = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    const std::size_t yearDigits = at - yearStart;
    at = yearStart;
    if ((yearDigits != 2 && yearDigits != 4) || !Digits(text, at, yearDigits, year)) return std::nullopt;
    if (yearDigits == 2) year += 2000;
    if (!Char(text, at, ' ') || !Digits(text, at, 2, hour) || !Char(text, at, ':') || !Digits(text, at, 2, minute)) {
        return std::nullopt;
    }
    // Without seconds the value stays 0, but a colon after the minutes must bring two digits:
    // "12:30" passes, "12:30:" does not.
    if (at < text.size() && (!Char(text, at, ':') || !Digits(text, at, 2, second))) return std::nullopt;
    if (at != text.size()) return std::nullopt;

    const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                   date::day{static_cast<unsigned>(day)}};
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return date::local_days{ymd} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
           std::chrono::seconds{second};
}

const date::time_zone* LocalZone(std::string& error) {
    const char* variable = std::getenv("TZ");
    if (variable != nullptr && *variable != '\0') {
        std::string_view name = variable;
        // TZ may begin with a colon: ":Europe/Rome" looks up Europe/Rome.
        if (name.front() == ':') name.remove_prefix(1);
        const date::time_zone* zone = FindSampleTimeZone(name, error);
        if (zone == nullptr) error = "TZ=" + std::string(variable) + ": " + error;
        return zone;
    }
    try {
        return date::current_zone();
    } catch (const std::exception&) {
        // A system that names no zone of its own keeps UTC, as the C library does.
        return FindSampleTimeZone("UTC", error);
    }
}

const date::time_zone* chosenZone = nullptr;

}  // namespace

const date::time_zone* FindSampleTimeZone(std::string_view name, std::string& error) {
    if (name.empty()) return LocalZone(error);
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        error = "time zone " + std::string(name) + " is not in the system's zone data";
        return nullptr;
    }
}

void UseSampleTimeZone(const date::time_zone& zone) {
    // Keeps the address, not a copy, so the zone must outlive the parsing.
    chosenZone = &zone;
}

std::optional<std::time_t> ParseSampleTime(std::string_view text, const date::time_zone& zone,
                                           std::chrono::system_clock::time_point now) {
    const std::optional<date::local_seconds> wall = ReadWallTime(text);
    if (!wall) return std::nullopt;
    const date::local_info info = zone.get_info(*wall);
    // Local time is UTC plus the offset, so 12:00 at +1 h becomes 11:00 UTC.
    const auto at = [&](const date::sys_info& period) {
        return std::chrono::system_clock::to_time_t(date::sys_seconds{wall->time_since_epoch() - period.offset});
    };
    switch (info.result) {
        case date::local_info::unique:
            return at(info.first);
        case date::local_info::nonexistent:
            return std::nullopt;
        case date::local_info::ambiguous: {
            // first is the period before the change, so its instant is the earlier one.
            const std::time_t earlier = at(info.first);
            const std::time_t later = at(info.second);
            // When summer time ends in Rome, 02:30 is both 00:30 and 01:30 UTC; at 01:00 UTC the
            // later is still to come, so the earlier is taken.
            return later <= std::chrono::system_clock::to_time_t(now) ? later : earlier;
        }
    }
    return std::nullopt;
}

std::optional<std::time_t> ParseSampleTime(std::string_view text) {
    // Looked up once, by the first call, with the message dropped. A null result is kept, so later
    // calls give nothing too unless a zone has been chosen.
    static const date::time_zone* const localZone = [] {
        std::string error;
        return chosenZone != nullptr ? chosenZone : FindSampleTimeZone("", error);
    }();
    const date::time_zone* zone = chosenZone != nullptr ? chosenZone : localZone;
    if (zone == nullptr) return std::nullopt;
    return ParseSampleTime(text, *zone, std::chrono::system_clock::now());
}

}  // namespace omba::exporter
