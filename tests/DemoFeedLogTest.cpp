// The demo feed logs one line per request, with every value from the request escaped: no value
// can break the line or send a control sequence to the terminal.

#include "omba/common/Log.h"
#include "support/DemoFeed.h"
#include "support/LoopbackSocket.h"

#include <gtest/gtest.h>

namespace {

// `logged` is the exact output: a doubled backslash in these literals is one backslash in the log,
// so "\\x0a" means the four characters \x0a.
struct Escape {
    const char* name;
    std::string value;
    std::string logged;
};

class EscapeForLog : public testing::TestWithParam<Escape> {};

TEST_P(EscapeForLog, WritesControlsAndBrokenUtf8AsEscapes) {
    EXPECT_EQ(omba::EscapeForLog(GetParam().value), GetParam().logged);
}

// C0AndDel passes its length because the literal starts with a NUL and would otherwise end there.
// A backslash in the value is doubled, so typed text such as \x0a can't be mistaken for an escaped
// line feed.
INSTANTIATE_TEST_SUITE_P(
    Values, EscapeForLog,
    testing::Values(Escape{"Plain", "351266000398976", "351266000398976"},
                    Escape{"LineBreaks", "a\nb\rc", "a\\x0ab\\x0dc"},
                    Escape{"C0AndDel", std::string("\x00\x01\x1b\x7f", 4), "\\x00\\x01\\x1b\\x7f"},
                    Escape{"Backslash", "a\\x0a", "a\\\\x0a"},
                    Escape{"C1Controls", "\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f", "\\u0080\\u0085\\u009b\\u009f"},
                    Escape{"LineAndParagraphSeparators", "\xe2\x80\xa8\xe2\x80\xa9", "\\u2028\\u2029"},
                    Escape{"Utf8TextKept", "Citt\xc3\xa0 \xc2\xa0 \xe2\x82\xac \xf0\x9f\x92\xa7",
                           "Citt\xc3\xa0 \xc2\xa0 \xe2\x82\xac \xf0\x9f\x92\xa7"},
                    Escape{"StrayBytes", "\x80\xbf\xfe\xff", "\\x80\\xbf\\xfe\\xff"},
                    Escape{"Overlong", "\xc0\x8a\xe0\x80\x8a", "\\xc0\\x8a\\xe0\\x80\\x8a"},
                    Escape{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                    Escape{"BeyondUnicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
                    Escape{"Truncated", "\xe2\x82", "\\xe2\\x82"}),
    [](const testing::TestParamInfo<Escape>& info) { return std::string(info.param.name); });

// `line` is compared whole, so it holds the escaped value and the status too.
struct Logged {
    const char* name;
    std::string target;  // as sent, percent-encoded
    std::string line;    // the feed's log line for it
};


// Ends at "imei=", so a case appends just the encoded value.
constexpr char kFeed[] = "/feed/CurrentValues.aspx?cc=OMBA&up=084E0343A0486FF05530DF6C705C8BB4&imei=";

TEST(DemoFeedLog, OneEscapedLinePerRequest) {
    // In ForgedLine %0a, %20, %3d and %3E decode to a line feed, spaces, = and >, so the value
    // imitates a second entry ending in "-> 200". The expected line keeps it all on one line, with
    // the real status 400 last.
    const Logged cases[] = {
        {"Known", std::string(kFeed) + "351266000398976", "GET /feed/CurrentValues.aspx imei=351266000398976 -> 200"},
        {"ForgedLine", std::string(kFeed) + "1%0aGET%20/feed/CurrentValues.aspx%20imei%3d2%20-%3E%20200",
         "GET /feed/CurrentValues.aspx imei=1\\x0aGET /feed/CurrentValues.aspx imei=2 -> 200 -> 400"},
        {"ClearScreen", std::string(kFeed) + "1%1b[2J", "GET /feed/CurrentValues.aspx imei=1\\x1b[2J -> 400"},
        {"CarriageReturn", std::string(kFeed) + "1%0d%0a", "GET /feed/CurrentValues.aspx imei=1\\x0d\\x0a -> 400"},
        {"Del", std::string(kFeed) + "%7f", "GET /feed/CurrentValues.aspx imei=\\x7f -> 400"},
        {"C1Csi", std::string(kFeed) + "%c2%9b31m%c2%85", "GET /feed/CurrentValues.aspx imei=\\u009b31m\\u0085 -> 400"},
        {"InvalidUtf8", std::string(kFeed) + "%ff%c0%8a", "GET /feed/CurrentValues.aspx imei=\\xff\\xc0\\x8a -> 400"},
        {"Utf8Kept", std::string(kFeed) + "Citt%c3%a0", "GET /feed/CurrentValues.aspx imei=Citt\xc3\xa0 -> 400"},
        {"Backslash", std::string(kFeed) + "%5cx0a", "GET /feed/CurrentValues.aspx imei=\\\\x0a -> 400"},
        {"NoImei", "/feed/CurrentValues.aspx?cc=OMBA", "GET /feed/CurrentValues.aspx imei=- -> 400"},
        {"PathWithBreak", "/feed/%0a%1b[1m", "GET /feed/\\x0a\\x1b[1m imei=- -> 404"},
    };
    // One feed serves all the cases, so its log lines must come in the order of the requests.
    omba::test::RunningDemoFeed feed = omba::test::StartDemoFeed(OMBA_DEMO_FEED_PROGRAM);
    for (const Logged& c : cases) {
        SCOPED_TRACE(c.name);
        // A connection per case, with "Connection: close", lets ReadToEnd finish when the feed
        // closes instead of waiting out its bound.
        omba::test::LoopbackSocket client(feed.port);
        ASSERT_TRUE(client.Send("GET " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
        // Any answer will do here; the status is checked through the log line.
        EXPECT_NE(client.ReadToEnd(std::chrono::seconds(10)), "");
        // The very next line is this request's, whole: a value that broke it would leave a
        // different line here and an extra one for the next case.
        EXPECT_EQ(feed.process->ReadErrLine(std::chrono::seconds(10)), c.line);
    }
}

}  // namespace
