#include "LocalZone.h"

#include "omba/common/Log.h"
#include "omba/common/RegularFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <time.h>

namespace omba::exporter {
namespace {

std::tm Fields(date::local_seconds wall) {
    const date::local_days day = date::floor<date::days>(wall);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss<std::chrono::seconds> time{wall - day};
    std::tm fields{};
    fields.tm_year = static_cast<int>(ymd.year()) - 1900;
    fields.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    fields.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    fields.tm_hour = static_cast<int>(time.hours().count());
    fields.tm_min = static_cast<int>(time.minutes().count());
    fields.tm_sec = static_cast<int>(time.seconds().count());
    return fields;
}

bool SameWallTime(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// The instant mktime makes of `wall` taken as summer time (isdst 1) or not (0), when the local
// zone shows that instant as `wall` again. mktime moves a wall time the zone skips out of the gap,
// and may take a summer time the zone does not have at that date with the offset of another
// date: the instant it gives then shows another wall time, and is none. Its -1 for an error needs
// no errno either: it is kept only when -1 shows as `wall`, which then is that instant indeed.
std::optional<std::time_t> Instant(const std::tm& wall, int isdst) {
    std::tm fields = wall;
    fields.tm_isdst = isdst;
    const std::time_t instant = mktime(&fields);
    std::tm shown{};
    if (localtime_r(&instant, &shown) == nullptr || !SameWallTime(shown, wall)) return std::nullopt;
    return instant;
}

// The C library's zone state is the process's. glibc locks it inside mktime and localtime_r,
// but mktime reads TZ again each time (and with TZ unset replaces its saved copy of it) under a
// lock that ThreadSanitizer does not see: one conversion at a time keeps that plainly ordered.
std::mutex conversions;

class LocalZone final : public SampleZone {
public:
    LocalZone() { tzset(); }

    ZoneInstants Convert(date::local_seconds wall) const override {
        const std::tm fields = Fields(wall);
        const std::lock_guard lock(conversions);
        const std::optional<std::time_t> standard = Instant(fields, 0);
        const std::optional<std::time_t> summer = Instant(fields, 1);
        if (standard && summer && *standard != *summer) {
            return {ZoneInstants::Kind::Ambiguous, std::min(*standard, *summer), std::max(*standard, *summer)};
        }
        if (standard || summer) {
            const std::time_t instant = standard ? *standard : *summer;
            return {ZoneInstants::Kind::Unique, instant, instant};
        }
        return {};
    }
};

// The file that glibc's tzset opens for TZ, or nothing when it opens none.
std::optional<std::string> ZoneFile() {
    const char* tz = std::getenv("TZ");
    if (tz == nullptr) return std::string("/etc/localtime");
    std::string name = *tz == '\0' ? "Universal" : tz;
    if (name.front() == ':') name.erase(0, 1);
    if (name.empty()) return std::nullopt;
    if (name.front() == '/') return name;
    const char* folder = std::getenv("TZDIR");
    return std::string(folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo") + "/" + name;
}

}  // namespace

std::shared_ptr<const SampleZone> MakeLocalZone() {
    return std::make_shared<const LocalZone>();
}

std::optional<std::string> LocalZoneFault() {
    const std::optional<std::string> file = ZoneFile();
    struct stat status {};
    if (!file || stat(file->c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return std::nullopt;
    const auto kind = NotARegularFile(status.st_mode);
    if (!kind) return std::nullopt;
    const char* tz = std::getenv("TZ");
    return (tz == nullptr ? std::string("TZ is unset and names ") : "TZ=" + EscapeForLog(tz) + " names ") +
           EscapeForLog(*file) + ", " + *kind + ", not a zone file";
}

}  // namespace omba::exporter
