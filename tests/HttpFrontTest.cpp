// The HTTP front's own rules: who goes when the connection table is full, the status of a head
// that is too long, and how a request target is taken apart.

#include "ConnectionTable.h"
#include "HeadLimit.h"
#include "Target.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using omba::http::ConnectionTable;
using omba::http::Phase;

struct Recorded : omba::http::Evictable {
    void Evict() override { evicted = true; }
    bool evicted = false;
};

struct Case {
    const char* name;
    std::vector<Phase> phases;  // of the connections held, oldest first
    int evicted;                // which one a new connection closes; -1: the new one is refused
};

class ConnectionTableWhenFull : public testing::TestWithParam<Case> {};

TEST_P(ConnectionTableWhenFull, ClosesTheOldestIdleElseTheOldestArriving) {
    const Case c = GetParam();
    ConnectionTable table(c.phases.size());
    std::vector<std::shared_ptr<Recorded>> held;
    auto now = ConnectionTable::Clock::now();
    for (const Phase phase : c.phases) {
        held.push_back(std::make_shared<Recorded>());
        const auto id = table.Enter(held.back(), now);
        ASSERT_TRUE(id);
        now += std::chrono::seconds(1);
        table.Move(*id, phase, now);
    }
    const auto fresh = std::make_shared<Recorded>();
    const auto id = table.Enter(fresh, now);
    EXPECT_EQ(id.has_value(), c.evicted >= 0);
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i]->evicted, static_cast<int>(i) == c.evicted) << i;
    EXPECT_EQ(table.size(), c.phases.size());
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ConnectionTableWhenFull,
    testing::Values(Case{"IdleFirst", {Phase::Arriving, Phase::Busy, Phase::Idle, Phase::Idle}, 2},
                    Case{"ThenArriving", {Phase::Busy, Phase::Arriving, Phase::Arriving}, 1},
                    Case{"AllBusy", {Phase::Busy, Phase::Busy}, -1},
                    Case{"OldestIdleByItsIdleTime", {Phase::Idle, Phase::Idle, Phase::Idle}, 0}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ConnectionTable, ALeavingConnectionFreesItsPlace) {
    ConnectionTable table(1);
    const auto first = std::make_shared<Recorded>();
    const auto id = table.Enter(first, ConnectionTable::Clock::now());
    ASSERT_TRUE(id);
    table.Move(*id, Phase::Busy, ConnectionTable::Clock::now());
    EXPECT_FALSE(table.Enter(std::make_shared<Recorded>(), ConnectionTable::Clock::now()));
    table.Leave(*id);
    EXPECT_TRUE(table.Enter(std::make_shared<Recorded>(), ConnectionTable::Clock::now()));
    EXPECT_FALSE(first->evicted);
}

TEST(HeadLimit, TellsALongRequestLineFromLongHeaders) {
    EXPECT_EQ(omba::http::StatusForLongHead(std::string(9000, 'a'), 8192), 414);
    EXPECT_EQ(omba::http::StatusForLongHead("GET /" + std::string(8300, 'a') + " HTTP/1.1\r\n", 8192), 414);
    EXPECT_EQ(omba::http::StatusForLongHead("GET / HTTP/1.1\r\nX: " + std::string(9000, 'a'), 8192), 431);
}

TEST(Target, DecodesThePathAndTheQuery) {
    std::string path;
    std::vector<std::pair<std::string, std::string>> params;
    omba::http::SplitTarget("/feed/%0a%1b[1m?imei=1%0aGET+x&&flag&cc=%zz&e=%41", path, params);
    EXPECT_EQ(path, "/feed/\n\x1b[1m");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"imei", "1\nGET x"}, {"flag", ""}, {"cc", "%zz"}, {"e", "A"}};
    EXPECT_EQ(params, expected);
    omba::http::SplitTarget("/a+b%2", path, params);
    EXPECT_EQ(path, "/a+b%2");
    EXPECT_TRUE(params.empty());
}

}  // namespace
