// The HTTP front's own rules: who goes when the connection table is full, the status of a head
// that is too long, which heads are refused before their body, and how a request target is taken
// apart.

#include "BasicAuth.h"
#include "ConnectionTable.h"
#include "omba/http/BasicAuth.h"
#include "omba/common/UsableCores.h"
#include "HeadLimit.h"
#include "RequestFraming.h"
#include "Target.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using omba::http::ConnectionTable;
using omba::http::Phase;

// Stands in for a connection. Evict only raises a flag, so a test can read off which of the
// connections it holds the table chose to close.
struct Recorded : omba::http::Evictable {
    void Evict() override { evicted = true; }
    bool evicted = false;
};

// One table full of connections and the outcome of one more arriving. The number of phases is also
// the table's capacity, so the table is always exactly full when the new one comes.
struct Case {
    const char* name;
    std::vector<Phase> phases;  // of the connections held, oldest first
    int evicted;                // which one a new connection closes; -1: the new one is refused
};

class ConnectionTableWhenFull : public testing::TestWithParam<Case> {};

// Fills the table to capacity, puts each connection in its phase, then enters one more and checks
// who paid for it. Idle goes before Arriving whatever their ages, and Busy is never closed.
TEST_P(ConnectionTableWhenFull, ClosesTheOldestIdleElseTheOldestArriving) {
    const Case c = GetParam();
    ConnectionTable table(c.phases.size());
    std::vector<std::shared_ptr<Recorded>> held;
    auto now = ConnectionTable::Clock::now();
    for (const Phase phase : c.phases) {
        held.push_back(std::make_shared<Recorded>());
        const auto id = table.Enter(held.back(), now);
        ASSERT_TRUE(id);
        // Time is stepped by hand: connection i enters at second i and takes its phase at second i
        // + 1. No two moves share an instant, so "oldest" has one answer without any sleeping.
        now += std::chrono::seconds(1);
        table.Move(*id, phase, now);
    }
    const auto fresh = std::make_shared<Recorded>();
    const auto id = table.Enter(fresh, now);
    EXPECT_EQ(id.has_value(), c.evicted >= 0);
    // With -1 no index matches, so a refused newcomer must also have left every held connection
    // alone.
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i]->evicted, static_cast<int>(i) == c.evicted) << i;
    // The size holds either way: an eviction gives up one place for the one taken, and a refusal
    // changes nothing.
    EXPECT_EQ(table.size(), c.phases.size());
}

// In IdleFirst the connection at 0 is older but still Arriving, so the first Idle one, at 2, is
// closed. The last argument turns each name into part of the test's name, so names must be unique
// and made of letters, digits or underscores.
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
    // Busy is what makes the next Enter fail: the only connection held cannot be evicted, so only
    // Leave can free the place.
    table.Move(*id, Phase::Busy, ConnectionTable::Clock::now());
    EXPECT_FALSE(table.Enter(std::make_shared<Recorded>(), ConnectionTable::Clock::now()));
    table.Leave(*id);
    EXPECT_TRUE(table.Enter(std::make_shared<Recorded>(), ConnectionTable::Clock::now()));
    EXPECT_FALSE(first->evicted);
}

// What decides is whether the request line ends within the limit. 9000 bytes with no line end give
// 414, and so does a line that is complete but 8316 bytes long. In the third head the line ends
// after 16 bytes, so the excess lies in the headers: 431.
TEST(HeadLimit, TellsALongRequestLineFromLongHeaders) {
    EXPECT_EQ(omba::http::StatusForLongHead(std::string(9000, 'a'), 8192), 414);
    EXPECT_EQ(omba::http::StatusForLongHead("GET /" + std::string(8300, 'a') + " HTTP/1.1\r\n", 8192), 414);
    EXPECT_EQ(omba::http::StatusForLongHead("GET / HTTP/1.1\r\nX: " + std::string(9000, 'a'), 8192), 431);
}

// Which heads may be served: one Host (none is fine for HTTP/1.0), and a body framed by chunked
// alone, read as the last coding of every Transfer-Encoding line together.
TEST(HttpFrontRequestFraming, RefusesAMissingOrRepeatedHostAndADoubtfulTransferEncoding) {
    using Fields = std::vector<omba::http::HeadField>;
    const Fields host = {{"Host", "x"}};
    const auto withHost = [&](Fields more) {
        // One valid Host goes in front, so that in these rows only the other fields can decide the
        // result.
        more.insert(more.begin(), host.front());
        return more;
    };
    // The version is written as two digits, 11 for HTTP/1.1. The HTTP/1.0 rows with
    // Transfer-Encoding carry no Host, which that version allows, so the refusal comes from
    // Transfer-Encoding alone, even when it is empty.
    const struct {
        const char* name;
        unsigned version;
        Fields fields;
        bool acceptable;
    } cases[] = {
        {"HTTP/1.1 with a Host", 11, host, true},
        {"Host in any case", 11, {{"hOST", ""}}, true},
        {"HTTP/1.1 without a Host", 11, {{"X-Host", "x"}}, false},
        {"two Host fields", 11, {{"Host", "x"}, {"host", "x"}}, false},
        {"HTTP/1.0 without a Host", 10, {}, true},
        {"HTTP/1.0 with two Host fields", 10, {{"Host", "x"}, {"Host", "y"}}, false},
        {"chunked", 11, withHost({{"Transfer-Encoding", "chunked"}}), true},
        {"chunked in any case, among empty elements", 11, withHost({{"transfer-encoding", " , ,\tChunKed ,"}}), true},
        {"chunked last", 11, withHost({{"Transfer-Encoding", "gzip, chunked"}}), true},
        {"chunked last, on lines of their own", 11,
         withHost({{"Transfer-Encoding", "gzip"}, {"Transfer-Encoding", "chunked"}}), true},
        {"gzip", 11, withHost({{"Transfer-Encoding", "gzip"}}), false},
        {"chunked, then gzip", 11, withHost({{"Transfer-Encoding", "chunked, gzip"}}), false},
        {"chunked, then gzip on a line of its own", 11,
         withHost({{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "gzip"}}), false},
        {"xchunked", 11, withHost({{"Transfer-Encoding", "xchunked"}}), false},
        {"identity", 11, withHost({{"Transfer-Encoding", "identity"}}), false},
        {"chunked twice", 11, withHost({{"Transfer-Encoding", "chunked, chunked"}}), false},
        {"chunked twice, on lines of their own", 11,
         withHost({{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "CHUNKED"}}), false},
        {"no coding at all", 11, withHost({{"Transfer-Encoding", " , "}}), false},
        {"a coding with parameters", 11, withHost({{"Transfer-Encoding", "gzip;q=\"a,b\", chunked"}}), false},
        {"chunked with a parameter", 11, withHost({{"Transfer-Encoding", "chunked;x=1"}}), false},
        {"chunked in HTTP/1.0", 10, {{"Transfer-Encoding", "chunked"}}, false},
        {"an empty Transfer-Encoding in HTTP/1.0", 10, {{"Transfer-Encoding", ""}}, false},
        {"other fields count for nothing", 11, withHost({{"Content-Length", "3"}, {"TE", "gzip"}}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(omba::http::HeadAcceptable(c.version, c.fields), c.acceptable);
    }
}

TEST(Target, DecodesThePathAndTheQuery) {
    std::string path;
    std::vector<std::pair<std::string, std::string>> params;
    // The query is split at & and = before decoding, the empty piece between && is skipped, and a
    // name without = gets an empty value. A plus becomes a space here, while %zz, being no valid
    // escape, stays as written.
    omba::http::SplitTarget("/feed/%0a%1b[1m?imei=1%0aGET+x&&flag&cc=%zz&e=%41", path, params);
    EXPECT_EQ(path, "/feed/\n\x1b[1m");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"imei", "1\nGET x"}, {"flag", ""}, {"cc", "%zz"}, {"e", "A"}};
    EXPECT_EQ(params, expected);
    // In a path the plus stays a plus, and the cut escape %2 is kept. The same two variables are
    // passed again on purpose: params must come back empty, not with the pairs of the call before.
    omba::http::SplitTarget("/a+b%2", path, params);
    EXPECT_EQ(path, "/a+b%2");
    EXPECT_TRUE(params.empty());
}

// A target in the absolute form is its path and query.
TEST(Target, TakesTheAbsoluteForm) {
    const struct {
        const char* target;
        const char* path;
        std::vector<std::pair<std::string, std::string>> params;
    } cases[] = {
        {"http://127.0.0.1:9877/probe?imei=1", "/probe", {{"imei", "1"}}},
        {"HTTPS://[::1]:9877/metrics", "/metrics", {}},
        {"http://host", "/", {}},
        {"http://host?imei=2", "/", {{"imei", "2"}}},
        {"/http://host/metrics", "/http://host/metrics", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        std::string path;
        std::vector<std::pair<std::string, std::string>> params;
        omba::http::SplitTarget(c.target, path, params);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(params, c.params);
    }
}

// "prometheus:scrape-secret" and its variants, as an Authorization header carries them.
TEST(BasicAuth, ReadsTheCredentialsOfTheBasicSchemeOnly) {
    using Credentials = std::optional<std::pair<std::string, std::string>>;
    // Empty credentials and none are different results: ":" gives two empty strings, "user" gives
    // nullopt. The stray dashes, tabs and newlines come in fours, so the length stays a multiple
    // of four and a length check alone would not refuse them.
    const struct {
        const char* header;
        Credentials credentials;
    } cases[] = {
        {"Basic cHJvbWV0aGV1czpzY3JhcGUtc2VjcmV0", std::pair{"prometheus", "scrape-secret"}},
        {"basic   cHJvbWV0aGV1czpzY3JhcGUtc2VjcmV0 ", std::pair{"prometheus", "scrape-secret"}},
        {"Basic dTpwOnE=", std::pair{"u", "p:q"}},  // u:p:q, the password may hold colons
        {"Basic Og==", std::pair{"", ""}},          // ":"
        {"Basic dXNlcg==", std::nullopt},            // "user", no colon
        {"Basic cHJvbWV0aGV1czpzY3JhcGUtc2VjcmV0!", std::nullopt},
        // Base64 is the alphabet, then the padding: none of the block decoder's leniencies.
        {"Basic cHJvbWV0aGV1czpzY3Jhc==tc2VjcmV0", std::nullopt},
        {"Basic dTpwOnE=----", std::nullopt},
        {"Basic \t\t\t\tcHJvbWV0aGV1czpzY3JhcGUtc2VjcmV0", std::nullopt},
        {"Basic dTpwOnE=\n\n\n\n", std::nullopt},
        {"Basic dTpwO===", std::nullopt},
        {"Basic ", std::nullopt},
        {"Bearer cHJvbWV0aGV1czpzY3JhcGUtc2VjcmV0", std::nullopt},
        {"Basicc HJvbWV0aGV1czpzY3JhcGUtc2VjcmV0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(omba::http::BasicCredentials(c.header), c.credentials);
    }
}

TEST(BasicAuth, ChecksBcryptHashesThroughCrypt) {
    const std::string cost4 = "$2y$04$EeXBwik5ShqQiCxuQS3.L.OothI1fw.zSFwNP2aeDoO/A5KyZy.G6";  // "scrape-secret"
    EXPECT_TRUE(omba::http::IsBcryptHash(cost4));
    EXPECT_TRUE(omba::http::BcryptMatches("scrape-secret", cost4));
    EXPECT_FALSE(omba::http::BcryptMatches("scrape-secreT", cost4));
    EXPECT_FALSE(omba::http::BcryptMatches("", cost4));
    // The length is given so that the string keeps its NUL: 13 characters, the NUL and an x. crypt
    // reads a C string and would stop at the NUL, seeing just the right password, so the match
    // must be refused before that.
    EXPECT_FALSE(omba::http::BcryptMatches(std::string("scrape-secret\0x", 15), cost4));
    std::string b = cost4;
    b[2] = 'b';  // $2b$ and $2y$ are the same bcrypt for such a password
    EXPECT_TRUE(omba::http::BcryptMatches("scrape-secret", b));
    // The first has a prefix that is not taken, the second is one character short of the 60 of a
    // bcrypt hash.
    for (const char* other : {"$2x$04$EeXBwik5ShqQiCxuQS3.L.OothI1fw.zSFwNP2aeDoO/A5KyZy.G6",
                              "$2y$04$EeXBwik5ShqQiCxuQS3.L.OothI1fw.zSFwNP2aeDoO/A5KyZy.G", "secret", ""}) {
        EXPECT_FALSE(omba::http::IsBcryptHash(other)) << other;
        EXPECT_EQ(omba::http::BcryptCost(other), -1) << other;
    }
}

// Only the costs that htpasswd makes, 04 to 17, are taken: a check at a higher cost would hold a
// checking thread for minutes or days. The cost is told all the same.
TEST(BasicAuth, TakesTheCostsFrom4To17) {
    const std::string rest = "$EeXBwik5ShqQiCxuQS3.L.OothI1fw.zSFwNP2aeDoO/A5KyZy.G6";
    const struct {
        const char* cost;
        bool taken;
    } cases[] = {{"00", false}, {"03", false}, {"04", true}, {"10", true}, {"17", true},
                 {"18", false}, {"31", false}, {"99", false}};
    for (const auto& c : cases) {
        const std::string hash = "$2y$" + std::string(c.cost) + rest;
        SCOPED_TRACE(hash);
        EXPECT_EQ(omba::http::IsBcryptHash(hash), c.taken);
        // A cost out of range is still reported as its number, 99 included; -1 is kept for text
        // that is not of the hash's form.
        EXPECT_EQ(omba::http::BcryptCost(hash), std::stoi(c.cost));
    }
}

}  // namespace

TEST(UsableCores, CountsTheProcessorsThisThreadMayRunOnNotTheMachines) {
    // A service pinned to one processor (taskset, a cpuset) sizes its threads for one.
    std::size_t counted = 0;
    // Affinity belongs to a thread, so the pinning is done in one that ends here and the test
    // runner's own thread keeps its processors.
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        // The processor the thread is running on is one it is allowed to use; a fixed number such
        // as 0 might lie outside the process's cpuset and make the call fail.
        CPU_SET(sched_getcpu(), &one);
        // A failed ASSERT leaves only the lambda; counted then stays 0 and the check after the
        // join fails too.
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        counted = omba::UsableCores();
    });
    pinned.join();
    EXPECT_EQ(counted, 1u);
    EXPECT_GE(omba::UsableCores(), 1u);
}
