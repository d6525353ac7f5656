/*
 * Checks the exporter's parsing and text functions against tables of inputs and expected results,
 * with no server or network. Refused input shows as an empty optional, a null zone or a false
 * result, the last two with a text in `error`. The moment at which a sample is read is passed in,
 * so no result depends on the day the tests run. The time zone tests share one piece of state, the
 * process's TZ variable: it must be set before the local zone is looked up, and it is put back
 * after each row.
 */
#include "CommandLine.h"
#include "omba/common/Log.h"
#include "ParseNumber.h"
#include "ProbeBudget.h"
#include "SampleTime.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace {

using omba::exporter::ParseNumber;
using omba::exporter::ParseSampleTime;

// The decimal mark may be a point or a comma, but there is one at most, with a digit on at least
// one side of it: ".5" and "5." pass, "." does not. Exponents, spaces, hexadecimal and words such
// as "inf", which strtod would take, are refused, and so are digits outside ASCII.
TEST(ExporterNumbers, ReadOnlyPlainDecimals) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"0", 0.0},         {"42", 42.0},        {"2.35", 2.35},      {"2,35", 2.35},     {"-4.1", -4.1},
        {"+4,1", 4.1},      {"-0", -0.0},        {".5", 0.5},         {"5.", 5.0},        {"-,25", -0.25},
        {"007", 7.0},       {"18250", 18250.0},  {"", std::nullopt},  {"-", std::nullopt}, {".", std::nullopt},
        {"+,", std::nullopt}, {"1.2.3", std::nullopt}, {"1,2.3", std::nullopt}, {"1e3", std::nullopt},
        {"1E3", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1 000", std::nullopt},
        {"--1", std::nullopt}, {"+-1", std::nullopt}, {"0x10", std::nullopt}, {"inf", std::nullopt},
        {"nan", std::nullopt}, {"ON", std::nullopt}, {"1\n", std::nullopt}, {"١", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = ParseNumber(c.text);
        // Both sides must agree on having a value before the values are compared, since an empty
        // optional may not be dereferenced.
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value) {
            EXPECT_DOUBLE_EQ(*value, *c.value);
        }
    }
    // A 1 with 400 zeros is past the largest double, about 1.8e308, and must be refused rather
    // than come back as infinity.
    EXPECT_EQ(ParseNumber("1" + std::string(400, '0')), std::nullopt);  // beyond a double
}

// Throws instead of returning null, so that a test can use the result at once; GoogleTest reports
// the exception as a failure.
std::shared_ptr<const omba::exporter::SampleZone> Zone(const char* name) {
    std::string error;
    auto zone = omba::exporter::FindSampleTimeZone(name, error);
    if (zone == nullptr) throw std::runtime_error(error);
    return zone;
}

std::chrono::system_clock::time_point At(std::time_t seconds) {
    return std::chrono::system_clock::from_time_t(seconds);
}

// One second after the latest sample in the table, "31/12/99 23:59:59", so that none of them is
// still to come when it is read.
constexpr std::time_t kLongAfter = 4102444800;  // 2100-01-01, after every sample below

// A year of two digits lies in this century, so "99" is 2099, and 1970 has to be written in full.
// Days are held to the calendar: 29 February passes in 2024 and 2000 but not in 2023, nor in 1900,
// which 100 divides and 400 does not. The seconds may be left out, but each field has a fixed
// width, and a second of 60 is refused.
TEST(SampleTimes, ReadTheFeedsForms) {
    const struct {
        const char* text;
        std::optional<std::time_t> seconds;
    } cases[] = {
        {"06/07/06 10:15", 1152180900},        {"06/07/2006 10:15", 1152180900},
        {"06/07/06 10:15:42", 1152180942},     {"31/12/99 23:59:59", 4102444799},
        {"29/02/24 00:00", 1709164800},        {"29/02/2000 12:00", 951825600},
        {"01/01/1970 00:00", 0},
        {"29/02/23 00:00", std::nullopt},      {"29/02/1900 00:00", std::nullopt},
        {"31/04/24 00:00", std::nullopt},      {"00/01/24 00:00", std::nullopt},
        {"01/00/24 00:00", std::nullopt},      {"01/13/24 00:00", std::nullopt},
        {"01/01/24 24:00", std::nullopt},      {"01/01/24 23:60", std::nullopt},
        {"01/01/24 23:59:60", std::nullopt},   {"1/1/24 10:15", std::nullopt},
        {"01/01/024 10:15", std::nullopt},     {"01/01/24", std::nullopt},
        {"01/01/24  10:15", std::nullopt},     {"01/01/24T10:15", std::nullopt},
        {"01/01/24 10:15:", std::nullopt},     {"01/01/24 10:15 ", std::nullopt},
        {"01-01-24 10:15", std::nullopt},      {"01/01/24 1:15", std::nullopt},
        {"", std::nullopt},                    {"ieri", std::nullopt},
    };
    const auto utc = Zone("UTC");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseSampleTime(c.text, *utc, At(kLongAfter)), c.seconds);
    }
}

// TZ set (or unset) for as long as it lives and told to the C library, then put back.
class ScopedTz {
public:
    explicit ScopedTz(const std::optional<std::string>& value) {
        // The text is copied before Set runs, because setenv may make the pointer from getenv
        // invalid. When TZ was unset `previous_` stays empty, so the destructor unsets it again;
        // an empty TZ would mean something else, UTC.
        if (const char* old = std::getenv("TZ")) previous_ = old;
        Set(value);
    }
    ~ScopedTz() { Set(previous_); }
    // A copy would put TZ back a second time, perhaps over a value set since.
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    // Changes the environment of the whole process, so no other thread may be reading it
    // meanwhile. tzset makes the C library take up the new value at once.
    static void Set(const std::optional<std::string>& value) {
        if (value) {
            setenv("TZ", value->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    std::optional<std::string> previous_;
};

// A copy of a zone file under a name that is no zone's, as a container's /etc/localtime often
// is; removed with its folder when it goes.
class CopiedZoneFile {
public:
    explicit CopiedZoneFile(const std::filesystem::path& from) {
        std::string folder = (std::filesystem::temp_directory_path() / "omba-zone-XXXXXX").string();
        // mkdtemp writes the unique name over the six X characters in place, so `folder` holds the
        // real path only after the call.
        if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot make a folder in " + folder);
        folder_ = folder;
        std::filesystem::copy_file(from, path());
    }
    ~CopiedZoneFile() {
        // The form with an error code does not throw. An exception that left the destructor would
        // end the program.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    CopiedZoneFile(const CopiedZoneFile&) = delete;
    CopiedZoneFile& operator=(const CopiedZoneFile&) = delete;

    std::filesystem::path path() const { return folder_ / "localtime"; }

private:
    std::filesystem::path folder_;
};

// One text, the moment at which it is read, and the result expected, empty when no such local time
// exists. In the tables below `now` changes the result only for a time that occurs twice.
struct Reading {
    const char* text;
    std::time_t now;
    std::optional<std::time_t> seconds;
};

// Rome's summer time of 2026 starts on 29 March at 02:00 (to 03:00) and ends on 25 October at
// 03:00 (back to 02:00): 02:30 does not exist in March and exists twice in October, at 00:30 UTC
// (summer time) and 01:30 UTC.
constexpr std::time_t kRomeFoldSummer = 1792888200;  // 2026-10-25 00:30 UTC
// The clock goes back by one hour, so the same wall time comes again 3,600 s later.
constexpr std::time_t kRomeFoldWinter = kRomeFoldSummer + 3600;
// Rome is ahead of UTC, so its 10:15 comes earlier: two hours, 7,200 s, are taken off in July and
// one in January. Around the spring gap 01:59:59 and 03:00 are a single second apart, 1774745999
// and 1774746000. In the autumn hour a `now` equal to the later time already selects it, and one
// second less selects the earlier.
const Reading kRome[] = {
    {"06/07/06 10:15", kLongAfter, 1152180900 - 2 * 3600},  // CEST, UTC+2
    {"06/01/06 10:15", kLongAfter, 1136542500 - 1 * 3600},  // CET, UTC+1
    {"29/03/26 01:59:59", kLongAfter, 1774745999},          // 00:59:59 UTC
    {"29/03/26 02:00", kLongAfter, std::nullopt},
    {"29/03/26 02:30", kLongAfter, std::nullopt},
    {"29/03/26 02:59:59", kLongAfter, std::nullopt},
    {"29/03/26 03:00", kLongAfter, 1774746000},             // 01:00 UTC
    // The autumn hour: the later of the two unless it is still to come, then the earlier.
    {"25/10/26 02:30", kLongAfter, kRomeFoldWinter},
    {"25/10/26 02:30", kRomeFoldWinter, kRomeFoldWinter},
    {"25/10/26 02:30", kRomeFoldWinter - 1, kRomeFoldSummer},
    {"25/10/26 02:30", kRomeFoldSummer, kRomeFoldSummer},
    {"25/10/26 02:30", kRomeFoldSummer - 3600, kRomeFoldSummer},  // both still to come
    {"25/10/26 01:59", kLongAfter, kRomeFoldSummer - 31 * 60},
    {"25/10/26 03:00", kLongAfter, kRomeFoldWinter + 30 * 60},
    {"30/02/26 12:00", kLongAfter, std::nullopt},
    {"29/02/25 12:00", kLongAfter, std::nullopt},
};

// New York's summer time of 2026 starts on 8 March at 02:00 (to 03:00) and ends on 1 November
// at 02:00 (back to 01:00): 01:30 then is 05:30 UTC (summer time), then 06:30 UTC.
constexpr std::time_t kNewYorkFoldSummer = 1793511000;  // 2026-11-01 05:30 UTC
constexpr std::time_t kNewYorkFoldWinter = kNewYorkFoldSummer + 3600;
// West of UTC the offset is added: 12:00 on 1 January is 17:00 UTC, so 1767268800 + 18000 =
// 1767286800. The dates of gap and fold differ from Rome's, so rules taken from the wrong zone
// would show.
const Reading kNewYork[] = {
    {"01/01/26 12:00", kLongAfter, 1767286800},  // EST, UTC-5
    {"08/03/26 01:59:59", kLongAfter, 1772953199},
    {"08/03/26 02:30", kLongAfter, std::nullopt},
    {"08/03/26 03:00", kLongAfter, 1772953200},
    {"01/11/26 01:30", kLongAfter, kNewYorkFoldWinter},
    {"01/11/26 01:30", kNewYorkFoldSummer + 1, kNewYorkFoldSummer},
    {"30/02/26 12:00", kLongAfter, std::nullopt},
};

// A zone left in UTC has neither gap nor fold.
const Reading kUtc[] = {
    {"01/01/26 12:00", kLongAfter, 1767268800},
    {"29/03/26 02:30", kLongAfter, 1774751400},
    {"25/10/26 02:30", kLongAfter, 1792895400},
    {"25/10/26 02:30", kRomeFoldSummer, 1792895400},
    {"31/12/1969 23:59:59", kLongAfter, -1},  // what mktime also gives for an error
    {"29/02/25 12:00", kLongAfter, std::nullopt},
};

// Each zone as --sample-timezone names it, with TZ meanwhile set to `tz` (unset when none): an
// empty name is the local zone, TZ as the C library reads it, which a named zone ignores.
TEST(SampleTimes, FollowTheZonesRules) {
    // The path of the copy names no zone, so the rules can come only from what the file holds. It
    // has to outlive the loop, which looks the zone up by that path.
    const CopiedZoneFile copiedRome("/usr/share/zoneinfo/Europe/Rome");
    // The rows with a name have TZ set to another zone or unset. Those without one spell the local
    // zone as a name, a file or a rule, with or without a leading colon. In
    // "CET-1CEST,M3.5.0,M10.5.0/3" the sign counts westwards, so -1 means UTC+1; week 5 is the
    // last of the month, day 0 is Sunday, and /3 puts the end of summer time at 03:00.
    const struct {
        const char* name;
        std::optional<std::string> tz;
        std::span<const Reading> readings;
    } zones[] = {
        {"Europe/Rome", "UTC0", kRome},
        {"UTC", "Europe/Rome", kUtc},
        {"Etc/UTC", std::nullopt, kUtc},
        {"America/New_York", ":Europe/Rome", kNewYork},
        {"", "Europe/Rome", kRome},
        {"", ":Europe/Rome", kRome},
        {"", "/usr/share/zoneinfo/Europe/Rome", kRome},
        {"", ":/usr/share/zoneinfo/Europe/Rome", kRome},
        {"", ":" + copiedRome.path().string(), kRome},
        {"", "CET-1CEST,M3.5.0,M10.5.0/3", kRome},
        {"", "America/New_York", kNewYork},
        {"", "EST5EDT,M3.2.0,M11.1.0", kNewYork},
        {"", "UTC0", kUtc},
        {"", "", kUtc},
        {"", ":", kUtc},
        {"", "Europe/Roma", kUtc},  // what the C library cannot read is UTC, as in every program
    };
    for (const auto& z : zones) {
        SCOPED_TRACE(std::string("zone \"") + z.name + "\" TZ=" + z.tz.value_or("(unset)"));
        // Set before the look-up, so that an empty name sees this row's TZ, and undone at the end
        // of each round, so that no row depends on the one before.
        const ScopedTz tz(z.tz);
        std::string error;
        const auto zone = omba::exporter::FindSampleTimeZone(z.name, error);
        // The failure is recorded and the loop goes on with the next zone; an ASSERT would leave
        // the test and hide the remaining rows.
        if (zone == nullptr) {
            ADD_FAILURE() << error;
            continue;
        }
        for (const Reading& r : z.readings) {
            SCOPED_TRACE(std::string(r.text) + " now " + std::to_string(r.now));
            EXPECT_EQ(ParseSampleTime(r.text, *zone, At(r.now)), r.seconds);
        }
    }
}

// A name must match the zone data exactly, letter case included. Rules that TZ would accept are
// refused here, as are a bare folder and a path that climbs out of the zone data. The message has
// to repeat the name, so that the user can see which one was wrong.
TEST(SampleTimes, KnowOnlyTheZonesOfTheZoneData) {
    for (const char* name : {"Europe/Roma", "europe/rome", "CET-1CEST", "UTC0", "../../etc/passwd", "Europe/"}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_EQ(omba::exporter::FindSampleTimeZone(name, error), nullptr);
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
    // A real name must still be found, which shows that the refusals above do not come from
    // missing zone data.
    std::string error;
    EXPECT_NE(omba::exporter::FindSampleTimeZone("Europe/Rome", error), nullptr) << error;
}

// The smaller of the two amounts is taken off: 2.5 s loses a tenth and leaves 2.25, 10 s loses
// half a second and leaves 9.5, and at 5 s both give 4.5. A header that is missing, malformed or
// zero gives a flat 10 s. Anything above 120 s counts as 120, hence 119.5. A tiny timeout that is
// not zero is cut to whole microseconds, so 0.0000001 gives 0 and not the default.
TEST(ExporterProbeBudget, TakesATenthOrHalfASecondOffPrometheusTimeout) {
    using std::chrono::microseconds;
    const struct {
        std::optional<std::string_view> header;
        microseconds budget;
    } cases[] = {
        {std::nullopt, microseconds(10'000'000)}, {"10", microseconds(9'500'000)},
        {"5", microseconds(4'500'000)},           {"2.5", microseconds(2'250'000)},
        {"1", microseconds(900'000)},             {"0.3", microseconds(270'000)},
        {"0.001", microseconds(900)},             {"0.0000001", microseconds(0)},
        {"0", microseconds(10'000'000)},          {"0.000", microseconds(10'000'000)},
        {"120", microseconds(119'500'000)},       {"119.9", microseconds(119'400'000)},
        {"600", microseconds(119'500'000)},       {"", microseconds(10'000'000)},
        {"-3", microseconds(10'000'000)},         {"abc", microseconds(10'000'000)},
        {"1.2.3", microseconds(10'000'000)},      {"5s", microseconds(10'000'000)},
        {" 5", microseconds(10'000'000)},         {".", microseconds(10'000'000)},
        {"1e3", microseconds(10'000'000)},        {".5", microseconds(450'000)},
        {"7.", microseconds(6'500'000)},          {"99999999999999999999999", microseconds(119'500'000)},
        {"0.30000000000000000000001", microseconds(270'000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header ? std::string(*c.header) : "(none)");
        EXPECT_EQ(omba::exporter::ProbeBudget(c.header), c.budget);
    }
}

TEST(ExporterLogText, EscapesControlsAndLineBreaks) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"plain è text", "plain è text"},
        {"a\nb", "a\\x0ab"},
        {"a\r\nb", "a\\x0d\\x0ab"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
        {"tab\there", "tab\\x09here"},
        {"back\\slash", "back\\\\slash"},
        {"csi\xC2\x9B[2J", "csi\\u009b[2J"},
        {"not utf-8 \xFF", "not utf-8 \\xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(omba::EscapeForLog(c.text), c.escaped);
}

TEST(ExporterCommandLine, ParsesOptionsAndRefusesWhatItDoesNotKnow) {
    std::string error;
    auto line = omba::exporter::ParseCommandLine({"--company", "OMBA", "--user", "guest", "--listen", "[::1]:0",
                                                  "--feed", "http://x/f", "--password-file", "/p"},
                                                 error);
    ASSERT_TRUE(line) << error;
    // The brackets keep the colons of an IPv6 address apart from the one before the port, and are
    // not part of the host.
    EXPECT_EQ(line->host, "::1");
    EXPECT_EQ(line->port, 0);
    EXPECT_EQ(line->company, "OMBA");
    EXPECT_EQ(line->user, "guest");
    EXPECT_EQ(line->feed, "http://x/f");
    EXPECT_EQ(line->passwordFile, "/p");
    EXPECT_EQ(line->sampleTimeZone, "");

    line = omba::exporter::ParseCommandLine({"--company", "OMBA", "--user", "guest", "--sample-timezone", "Europe/Rome"},
                                            error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->sampleTimeZone, "Europe/Rome");

    // Empty values are accepted for the company and the user: what counts is that the options are
    // given. The host and port that follow are the defaults.
    line = omba::exporter::ParseCommandLine({"--company", "", "--user", ""}, error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->host, "127.0.0.1");
    EXPECT_EQ(line->port, 9877);

    // Covers required options left out, an option without its value, a listen address lacking its
    // host or port, ports outside 0 to 65535, unknown options and a stray argument.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"--company", "OMBA"},
        {"--company", "OMBA", "--user"},
        {"--company", "OMBA", "--user", "guest", "--password", "segreta"},
        {"--company", "OMBA", "--user", "guest", "--listen", "9877"},
        {"--company", "OMBA", "--user", "guest", "--listen", "127.0.0.1:65536"},
        {"--company", "OMBA", "--user", "guest", "--listen", "127.0.0.1:-1"},
        {"--company", "OMBA", "--user", "guest", "--listen", "127.0.0.1:"},
        {"--company", "OMBA", "--user", "guest", "--listen", ":9877"},
        {"--company", "OMBA", "--user", "guest", "--verbose"},
        {"--company", "OMBA", "--user", "guest", "--sample-timezone"},
        {"--company", "OMBA", "--user", "guest", "extra"},
    };
    for (const auto& arguments : refused) {
        // Cleared for each row, so that a message left by the row before cannot satisfy the check
        // for one.
        error.clear();
        EXPECT_FALSE(omba::exporter::ParseCommandLine(arguments, error));
        EXPECT_NE(error, "");
    }
}

// As the query's: an option given twice, or an argument that is not UTF-8, is a usage error that
// says so, where the last repeat used to win.
TEST(ExporterCommandLine, RefusesRepeatedOptionsAndArgumentsThatAreNotUtf8) {
    // The messages are compared word for word. "gu\xc3" ends on the first byte of a two-byte
    // character whose second is missing, and \xff occurs nowhere in UTF-8. A value that is not
    // UTF-8 is reported by its option's name, and an unreadable option only as "an argument", so
    // the bad bytes are not repeated.
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--company", "A", "--user", "u", "--feed", "http://a/f", "--feed", "http://b/f"}, "--feed is given twice"},
        {{"--company", "A", "--company", "B", "--user", "u"}, "--company is given twice"},
        {{"--company", "A", "--user", "u", "--listen", "127.0.0.1:1", "--listen", "127.0.0.1:2"},
         "--listen is given twice"},
        {{"--company", "A", "--user", "gu\xc3"}, "the value of --user is not valid UTF-8"},
        {{"--company", "A", "--user", "u", "--stations", "/s\xff"}, "the value of --stations is not valid UTF-8"},
        {{"--company", "A", "--user", "u", "--\xff"}, "an argument is not valid UTF-8"},
        {{"--company", "A", "--user", "u", "--listen", "127.0.0.1:9877abc"},
         "--listen takes HOST:PORT with a port from 0 to 65535"},
        {{"--company", "A", "--user", "u", "--password", "x"},
         "the password is never an argument: use --password-file or OMBATELVORAXML_EXPORTER_PASSWORD"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(omba::exporter::ParseCommandLine(c.arguments, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
