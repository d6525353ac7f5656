#include "CommandLine.h"
#include "omba/common/Log.h"
#include "ParseNumber.h"
#include "ProbeBudget.h"
#include "SampleTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace {

using omba::exporter::ParseNumber;
using omba::exporter::ParseSampleTime;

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
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value) {
            EXPECT_DOUBLE_EQ(*value, *c.value);
        }
    }
    EXPECT_EQ(ParseNumber("1" + std::string(400, '0')), std::nullopt);  // beyond a double
}

// The sample time is read in the process's time zone; POSIX zone strings need no zone database.
class SampleTimes : public testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        if (old != nullptr) savedZone = old;
    }
    void TearDown() override {
        if (savedZone) {
            setenv("TZ", savedZone->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    static void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    std::optional<std::string> savedZone;
};

TEST_F(SampleTimes, ReadTheFeedsFormsInTheLocalZone) {
    UseZone("UTC0");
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseSampleTime(c.text), c.seconds);
    }
}

TEST_F(SampleTimes, FollowSummerTime) {
    UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(ParseSampleTime("06/07/06 10:15"), 1152180900 - 2 * 3600);  // CEST, UTC+2
    EXPECT_EQ(ParseSampleTime("06/01/06 10:15"), 1136542500 - 1 * 3600);  // CET, UTC+1
}

TEST(ExporterProbeBudget, TakesHalfASecondOffPrometheusTimeout) {
    using std::chrono::milliseconds;
    const struct {
        std::optional<std::string_view> header;
        milliseconds budget;
    } cases[] = {
        {std::nullopt, milliseconds(10'000)}, {"10", milliseconds(9'500)},   {"2.5", milliseconds(2'000)},
        {"1", milliseconds(500)},             {"0.7", milliseconds(500)},    {"0", milliseconds(500)},
        {"600", milliseconds(119'500)},       {"", milliseconds(10'000)},    {"-3", milliseconds(10'000)},
        {"abc", milliseconds(10'000)},        {"1.2.3", milliseconds(10'000)}, {"5s", milliseconds(10'000)},
        {" 5", milliseconds(10'000)},         {".", milliseconds(10'000)},   {"1e3", milliseconds(10'000)},
        {"99999999999999999999999", milliseconds(119'500)},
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
    EXPECT_EQ(line->host, "::1");
    EXPECT_EQ(line->port, 0);
    EXPECT_EQ(line->company, "OMBA");
    EXPECT_EQ(line->user, "guest");
    EXPECT_EQ(line->feed, "http://x/f");
    EXPECT_EQ(line->passwordFile, "/p");

    line = omba::exporter::ParseCommandLine({"--company", "", "--user", ""}, error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->host, "127.0.0.1");
    EXPECT_EQ(line->port, 9877);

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
        {"--company", "OMBA", "--user", "guest", "extra"},
    };
    for (const auto& arguments : refused) {
        error.clear();
        EXPECT_FALSE(omba::exporter::ParseCommandLine(arguments, error));
        EXPECT_NE(error, "");
    }
}

}  // namespace
