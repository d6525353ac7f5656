// The demo feed's command line: the options' table and --listen as the other programs read them,
// and a usage error that says what was wrong.

#include "support/ServerProcess.h"
#include "support/ListeningLine.h"
#include "support/Process.h"
#include "omba/ProjectInfo.h"

#include <gtest/gtest.h>

namespace {

using omba::test::ProcessResult;

// Bounded: a feed that took a bad --listen would otherwise serve until the test's own timeout.
ProcessResult RunFeed(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--kill-after=2", "10", OMBA_DEMO_FEED_PROGRAM});
    return omba::test::RunProcess("/usr/bin/timeout", arguments);
}

TEST(DemoFeedCommandLine, AUsageErrorSaysWhatWasWrong) {
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--listen", "127.0.0.1:8765abc"}, "--listen takes HOST:PORT with a port from 0 to 65535"},
        {{"--listen", "127.0.0.1:65536"}, "--listen takes HOST:PORT with a port from 0 to 65535"},
        {{"--listen", "8765"}, "--listen takes HOST:PORT with a port from 0 to 65535"},
        {{"--listen", "127.0.0.1:0", "--user", "a", "--user", "b"}, "--user is given twice"},
        {{"--listen", "127.0.0.1:0", "--company", "caf\xc3"}, "the value of --company is not valid UTF-8"},
        {{"--listen", "127.0.0.1:0", "--verbose"}, "unknown argument: --verbose"},
        {{"--listen"}, "--listen needs a value"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = RunFeed(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.error;
        EXPECT_EQ(result.err.rfind("ombatelvoraxml-demo-feed: " + c.error + "\n\nUsage:", 0), 0u) << result.err;
        EXPECT_EQ(result.err.find("listening on"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

// As every program answers them: wherever they stand, whatever else the arguments hold.
TEST(DemoFeedCommandLine, AnswersHelpAndVersionWhereverTheyStand) {
    const ProcessResult version = RunFeed({"--listen", "127.0.0.1:99999", "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("ombatelvoraxml-demo-feed ") + omba::kVersion + "\n");
    EXPECT_EQ(version.err, "");
    const ProcessResult help = RunFeed({"--verbose", "-h"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: ombatelvoraxml-demo-feed ", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
}

TEST(DemoFeedCommandLine, TakesAnIpv6AddressInBrackets) {
    omba::test::ServerProcess feed(OMBA_DEMO_FEED_PROGRAM, {"--listen", "[::1]:0"});
    const std::optional<std::string> line = feed.ReadErrLine(std::chrono::seconds(10));
    ASSERT_TRUE(line);
    if (line->find("cannot listen") != std::string::npos) GTEST_SKIP() << "no IPv6 loopback here: " << *line;
    const auto address = omba::test::ListeningAddress(*line);
    ASSERT_TRUE(address) << *line;
    EXPECT_EQ(address->rfind("http://[::1]:", 0), 0u) << *address;
}

}  // namespace
