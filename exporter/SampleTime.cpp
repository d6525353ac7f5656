#include "SampleTime.h"

#include <mutex>

namespace omba::exporter {
namespace {

// Reads exactly `count` digits at `at`, moving past them.
bool Digits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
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

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<std::time_t> ParseSampleTime(std::string_view text) {
    std::size_t at = 0;
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!Digits(text, at, 2, day) || !Char(text, at, '/') || !Digits(text, at, 2, month) || !Char(text, at, '/')) {
        return std::nullopt;
    }
    const std::size_t yearStart = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    const std::size_t yearDigits = at - yearStart;
    at = yearStart;
    if ((yearDigits != 2 && yearDigits != 4) || !Digits(text, at, yearDigits, year)) return std::nullopt;
    if (yearDigits == 2) year += 2000;
    if (!Char(text, at, ' ') || !Digits(text, at, 2, hour) || !Char(text, at, ':') || !Digits(text, at, 2, minute)) {
        return std::nullopt;
    }
    if (at < text.size() && (!Char(text, at, ':') || !Digits(text, at, 2, second))) return std::nullopt;
    if (at != text.size()) return std::nullopt;

    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;  // the zone's rules say whether summer time applies
    std::time_t seconds = 0;
    {
        // mktime reloads the zone's settings behind glibc's own lock, which ThreadSanitizer
        // cannot see; a lock of ours, taken once per probe, makes the order plain to it too.
        static std::mutex zoneMutex;
        std::lock_guard lock(zoneMutex);
        seconds = std::mktime(&local);
    }
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return seconds;
}

}  // namespace omba::exporter
