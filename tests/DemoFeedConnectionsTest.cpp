// The demo feed answers while many clients hold connections without finishing a request.

#include "support/DemoFeed.h"
#include "support/LoopbackSocket.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <vector>

namespace {

using omba::test::LoopbackSocket;

constexpr char kQuery[] =
    "/feed/CurrentValues.aspx?cc=OMBA&up=084E0343A0486FF05530DF6C705C8BB4&imei=351266000398976";

struct Crowd {
    const char* name;
    int idle;       // connected, sending nothing
    int dripping;   // sent the start of a request line, never its end
    int bodiless;   // sent a whole head announcing a body of 100 bytes, never the body
};

class DemoFeedConnections : public testing::TestWithParam<Crowd> {};

TEST_P(DemoFeedConnections, AnswersWhileTheCrowdIsHeld) {
    const Crowd crowd = GetParam();
    omba::test::RunningDemoFeed feed = omba::test::StartDemoFeed(OMBA_DEMO_FEED_PROGRAM);
    std::vector<LoopbackSocket> held;
    for (int i = 0; i < crowd.idle; ++i) held.emplace_back(feed.port);
    for (int i = 0; i < crowd.dripping; ++i) {
        held.emplace_back(feed.port);
        ASSERT_TRUE(held.back().Send("GET /feed/Curr"));
    }
    for (int i = 0; i < crowd.bodiless; ++i) {
        held.emplace_back(feed.port);
        ASSERT_TRUE(held.back().Send("POST /feed/CurrentValues.aspx HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n"));
    }

    httplib::Client client("127.0.0.1", feed.port);
    client.set_connection_timeout(20);
    client.set_read_timeout(20);  // bounds the test; the answer comes while the crowd waits
    const auto start = std::chrono::steady_clock::now();
    const httplib::Result result = client.Get(kQuery);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_LT(seconds, 2.0);
    EXPECT_EQ(result->status, 200);
    EXPECT_NE(result->body.find("351266000398976"), std::string::npos);

    // Answered while every connection of the crowd was still open, not after they timed out.
    int open = 0;
    for (const LoopbackSocket& socket : held) open += socket.StillOpen() ? 1 : 0;
    EXPECT_EQ(open, crowd.idle + crowd.dripping + crowd.bodiless);
}

INSTANTIATE_TEST_SUITE_P(Crowds, DemoFeedConnections,
                         testing::Values(Crowd{"Idle300", 300, 0, 0}, Crowd{"Dripping200", 0, 200, 0},
                                         Crowd{"Mixed", 150, 150, 0}, Crowd{"Bodiless64", 0, 0, 64},
                                         Crowd{"AllKinds", 100, 100, 64}),
                         [](const testing::TestParamInfo<Crowd>& info) { return std::string(info.param.name); });

TEST(DemoFeedConnections, ARequestThatNeverEndsIsClosedAtItsBound) {
    omba::test::RunningDemoFeed feed = omba::test::StartDemoFeed(OMBA_DEMO_FEED_PROGRAM);
    LoopbackSocket slow(feed.port);
    ASSERT_TRUE(slow.Send("GET /feed/CurrentValues.aspx?cc=OMBA"));
    // Closed by the feed within its five seconds for a request to arrive, with no answer.
    EXPECT_EQ(slow.ReadToEnd(std::chrono::seconds(20)), "");
    EXPECT_FALSE(slow.StillOpen());
}

TEST(DemoFeedConnections, PipelinedRequestsAreAllAnswered) {
    omba::test::RunningDemoFeed feed = omba::test::StartDemoFeed(OMBA_DEMO_FEED_PROGRAM);
    LoopbackSocket client(feed.port);
    const std::string request = std::string("GET ") + kQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_TRUE(
        client.Send(request + request +
                    "GET /feed/CurrentValues.aspx?cc=OMBA HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    const std::string answers = client.ReadToEnd(std::chrono::seconds(20));
    std::size_t ok = 0;
    for (std::size_t at = answers.find("HTTP/1.1 200"); at != std::string::npos;
         at = answers.find("HTTP/1.1 200", at + 1))
        ++ok;
    EXPECT_EQ(ok, 2u);
    EXPECT_NE(answers.find("HTTP/1.1 400"), std::string::npos);
}

}  // namespace
