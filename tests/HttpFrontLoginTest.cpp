// The waits of Basic authentication on a real server on 127.0.0.1: the order in which waiting
// checks are taken, the deadline of a request that waits, and the checks that are never run. A
// stand-in for bcrypt, of fixed time, tells which checks began in which order, and can hold them.

#include "BasicAuth.h"
#include "FairQueue.h"
#include "omba/http/BasicAuth.h"
#include "omba/http/Server.h"
#include "support/PeerSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using omba::http::Request;
using omba::http::Respond;
using omba::http::Response;
using omba::test::PeerSocket;

constexpr char kUser[] = "prometheus";
constexpr char kRight[] = "scrape-secret";
constexpr auto kCheckTime = 1ms;  // the stand-in's, once let go
constexpr auto kBound = 10s;      // for anything the test waits for

// bcrypt hashes as the users' (the stand-in compares passwords only): costs 10, 12 and 12.
constexpr char kHash10[] = "$2y$10$EeXBwik5ShqQiCxuQS3.L.h8f.ogx1TpOHLgLssWvXRezhJCLxQG2";
constexpr char kHash12[] = "$2y$12$EeXBwik5ShqQiCxuQS3.L.OcZC62dHvcoJuNqP5KTiOZHpBBOW16a";
constexpr char kOther12[] = "$2y$12$AeXBwik5ShqQiCxuQS3.L.OcZC62dHvcoJuNqP5KTiOZHpBBOW16a";

bool Eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// What the checks run instead of bcrypt: kRight is every user's password.
class StandIn {
public:
    bool operator()(const std::string& password, const std::string& hash) {
        std::unique_lock lock(mutex_);
        begun_.push_back(password);
        hashes_.push_back(hash);
        changed_.wait(lock, [this] { return !held_; });
        lock.unlock();
        std::this_thread::sleep_for(kCheckTime);
        return password == kRight;
    }

    // While held, a check that begins does not end.
    void Hold() { Set(true); }
    void Release() { Set(false); }

    // The passwords and hashes of the checks begun, in the order they began.
    std::vector<std::string> Begun() const {
        const std::lock_guard lock(mutex_);
        return begun_;
    }
    std::vector<std::string> Hashes() const {
        const std::lock_guard lock(mutex_);
        return hashes_;
    }

private:
    void Set(bool held) {
        {
            const std::lock_guard lock(mutex_);
            held_ = held;
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::vector<std::string> begun_;
    std::vector<std::string> hashes_;
};

// A server on 127.0.0.1 whose every request goes through Basic authentication with the stand-in,
// then gets 200.
class Front {
public:
    explicit Front(omba::http::WaitDeadline deadline = nullptr)
        : server_(omba::http::Limits{},
                  [this](Request&& request, Respond respond) { auth_.Check(std::move(request), std::move(respond), pass_); }),
          auth_({{kUser, kHash10}, {"slow", kHash12}, {"other", kOther12}}, omba::http::Limits{}.connections, std::move(deadline),
                [this](const std::string& password, const std::string& hash) { return standIn(password, hash); }) {
        port_ = server_.Listen("127.0.0.1", 0);
        runner_ = std::thread([this] { server_.Run(); });
    }
    ~Front() {
        standIn.Release();
        server_.Stop();
        runner_.join();
    }
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    int port() const { return port_; }
    const omba::http::BasicAuth& auth() const { return auth_; }

    StandIn standIn;  // first: it outlives the checks

private:
    const omba::http::Handler pass_ = [](Request&&, Respond respond) { respond(Response{200, "text/plain", "ok\n"}); };
    omba::http::Server server_;
    omba::http::BasicAuth auth_;  // after the server: its checks end before the server goes
    int port_ = -1;
    std::thread runner_;
};

std::string Address(std::size_t last) {
    return "127.0.0." + std::to_string(last);
}

// The order of FairQueue: addresses in turn, then connections in turn, one check per connection.
TEST(BasicAuthQueue, TakesAddressesInTurnThenConnections) {
    omba::http::FairQueue queue;
    // (check, address, connection)
    const struct {
        std::uint64_t id;
        const char* peer;
        std::uint64_t connection;
        bool queued;
    } pushes[] = {
        {1, "a", 10, true}, {2, "a", 11, true}, {3, "b", 20, true}, {4, "a", 12, true},
        {5, "c", 30, true}, {6, "a", 10, false},  // connection 10 has a check waiting: refused
        {7, "b", 21, true},
    };
    for (const auto& p : pushes) EXPECT_EQ(queue.Push(p.id, p.peer, p.connection), p.queued) << p.id;
    queue.Remove(2);
    std::vector<std::uint64_t> order;
    while (const auto id = queue.Pop()) {
        order.push_back(*id);
        // Connection 10 comes back once its check was taken: behind the others of its address.
        if (*id == 1) {
            EXPECT_TRUE(queue.Push(8, "a", 10));
        }
    }
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 3, 5, 4, 7, 8}));
    EXPECT_EQ(queue.size(), 0u);
}

struct Crowd {
    const char* name;
    std::vector<std::size_t> connections;  // the guessers' connections from 127.0.0.2, 127.0.0.3...
    std::size_t newcomer;                  // the last byte of the newcomer's address
};

void PrintTo(const Crowd& crowd, std::ostream* out) {
    *out << crowd.name;
}

class BasicAuthTurns : public testing::TestWithParam<Crowd> {};

// N connections of guessers wait for their checks, or run them, each asking again once answered.
// With k checks of its address waiting, among P addresses with checks waiting (its own among
// them), a newcomer's check begins after at most (R + (k + 1) * P - 1) others, R running when it
// came; never after more than N. With checks of fixed time c on T threads, it is then answered
// within ceil((N + 1) / T) * c.
TEST_P(BasicAuthTurns, ANewcomerWaitsOnlyForItsShare) {
    const Crowd c = GetParam();
    Front front;
    front.standIn.Hold();
    std::vector<std::unique_ptr<PeerSocket>> crowd;
    std::map<std::string, std::size_t> addressOf;  // guess: address's last byte
    for (std::size_t a = 0; a < c.connections.size(); ++a) {
        for (std::size_t i = 0; i < c.connections[a]; ++i) {
            const std::string guess = "guess" + std::to_string(crowd.size());
            crowd.push_back(std::make_unique<PeerSocket>(front.port(), Address(2 + a)));
            addressOf[guess] = 2 + a;
            ASSERT_TRUE(crowd.back()->Ask(kUser, guess));
        }
    }
    const std::size_t n = crowd.size();
    const std::size_t running = omba::http::kCheckThreads;
    ASSERT_TRUE(Eventually([&] { return front.auth().Waiting() == n - running && front.standIn.Begun().size() == running; }))
        << front.auth().Waiting();

    // The newcomer's share, from what waits.
    std::map<std::size_t, std::size_t> waiting;  // address: checks waiting
    for (std::size_t a = 0; a < c.connections.size(); ++a) waiting[2 + a] = c.connections[a];
    for (const std::string& begun : front.standIn.Begun()) --waiting[addressOf.at(begun)];
    std::erase_if(waiting, [](const auto& entry) { return entry.second == 0; });
    const std::size_t k = waiting.contains(c.newcomer) ? waiting[c.newcomer] : 0;
    waiting.try_emplace(c.newcomer, 0);
    const std::size_t share = running + (k + 1) * waiting.size() - 1;

    PeerSocket newcomer(front.port(), Address(c.newcomer));
    ASSERT_TRUE(newcomer.Ask(kUser, kRight));
    ASSERT_TRUE(Eventually([&] { return front.auth().Waiting() == n - running + 1; }));
    std::atomic<bool> done{false};
    std::vector<std::thread> guessers;
    for (std::size_t i = 0; i < n; ++i) {
        guessers.emplace_back([&, i] {
            for (int round = 0; round < 50; ++round) {
                const auto answer = crowd[i]->Read(kBound);
                if (!answer || done || !crowd[i]->Ask(kUser, "guess" + std::to_string(i))) return;
            }
        });
    }
    front.standIn.Release();
    const auto answer = newcomer.Read(kBound);
    done = true;
    for (std::thread& guesser : guessers) guesser.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    const auto begun = front.standIn.Begun();
    const auto at = std::find(begun.begin(), begun.end(), kRight);
    ASSERT_NE(at, begun.end());
    // The stand-in sees the checks begin as each thread calls it, just after taking its check from
    // the queue: a check taken after the newcomer's on another thread may be seen first.
    const auto before = static_cast<std::size_t>(at - begun.begin());
    const std::size_t seenEarly = omba::http::kCheckThreads - 1;
    EXPECT_LE(before, share + seenEarly);
    EXPECT_LE(before, n + seenEarly);
}

INSTANTIATE_TEST_SUITE_P(
    Crowds, BasicAuthTurns,
    testing::Values(Crowd{"FromAnAddressOfItsOwn", {60, 15, 5}, 9},       // 2 + 4 - 1 = 5 before it at most
                    Crowd{"FromTheCrowdsOnlyAddress", {80}, 2},            // 2 + 79 - 1 = 80
                    Crowd{"FromAnAddressWithTenWaiting", {40, 30, 10}, 4}),  // 2 + 11 * 3 - 1 = 34
    [](const testing::TestParamInfo<Crowd>& info) { return std::string(info.param.name); });

// A request whose check still waits at its deadline gets 503 with Retry-After then, and its check
// is never run; a check that runs past its request's deadline gets 503 at it likewise. The
// connection serves on.
TEST(BasicAuthDeadline, AWaitingRequestIsAnsweredAtItsDeadline) {
    Front front([](const Request& request) { return request.firstByte + 300ms; });
    front.standIn.Hold();
    std::vector<std::unique_ptr<PeerSocket>> held;
    for (const char* guess : {"held-1", "held-2"}) {
        held.push_back(std::make_unique<PeerSocket>(front.port(), "127.0.0.1"));
        ASSERT_TRUE(held.back()->Ask(kUser, guess));
    }
    ASSERT_TRUE(Eventually([&] { return front.standIn.Begun().size() == 2; }));
    PeerSocket waits(front.port(), "127.0.0.1");
    ASSERT_TRUE(waits.Ask(kUser, "waits"));
    for (PeerSocket* socket : {&waits, held[0].get(), held[1].get()}) {
        const auto answer = socket->Read(kBound);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 503);
        EXPECT_EQ(answer->Header("Retry-After"), "1");
    }
    front.standIn.Release();
    ASSERT_TRUE(Eventually([&] { return front.auth().Pending() == 0; }));
    const auto begun = front.standIn.Begun();
    EXPECT_EQ(std::set<std::string>(begun.begin(), begun.end()), (std::set<std::string>{"held-1", "held-2"}));
    ASSERT_TRUE(waits.Ask(kUser, "waits"));
    const auto again = waits.Read(kBound);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 401);
}

// A check that has begun runs to its end after its request got 503 at the deadline, and its
// success is remembered: the next request passes with no check.
TEST(BasicAuthDeadline, AStartedChecksSuccessIsRememberedAfterItsDeadline) {
    Front front([](const Request& request) { return request.firstByte + 300ms; });
    front.standIn.Hold();
    PeerSocket scraper(front.port(), "127.0.0.1");
    ASSERT_TRUE(scraper.Ask(kUser, kRight));
    const auto first = scraper.Read(kBound);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 503);
    EXPECT_EQ(first->Header("Retry-After"), "1");
    front.standIn.Release();
    ASSERT_TRUE(Eventually([&] { return front.auth().Pending() == 0; }));
    ASSERT_TRUE(scraper.Ask(kUser, kRight));
    const auto next = scraper.Read(kBound);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(next->body, "ok\n");
    EXPECT_EQ(front.standIn.Begun().size(), 1u);
}

// A check whose client reset its connection while it waited is dropped when its turn comes; one
// whose client only ended its sending side, as some HTTP/1.0 tools do once their request is sent,
// is run and answered.
TEST(BasicAuthQueue, AWaitingCheckRunsUnlessItsClientHasReset) {
    struct Case {
        const char* name;
        bool reset;  // else the client half-closes and reads on
    };
    for (const Case& c : {Case{"reset", true}, Case{"half-closed", false}}) {
        SCOPED_TRACE(c.name);
        Front front;
        front.standIn.Hold();
        std::vector<std::unique_ptr<PeerSocket>> held;
        for (const char* guess : {"held-1", "held-2"}) {
            held.push_back(std::make_unique<PeerSocket>(front.port(), "127.0.0.1"));
            ASSERT_TRUE(held.back()->Ask(kUser, guess));
        }
        ASSERT_TRUE(Eventually([&] { return front.standIn.Begun().size() == 2; }));
        PeerSocket leaving(front.port(), "127.0.0.1");
        ASSERT_TRUE(leaving.Ask(kUser, c.name));
        ASSERT_TRUE(Eventually([&] { return front.auth().Waiting() == 1; }));
        if (c.reset) {
            leaving.Reset();
        } else {
            leaving.ShutSending();
        }
        PeerSocket after(front.port(), "127.0.0.1");
        ASSERT_TRUE(after.Ask(kUser, "after"));
        ASSERT_TRUE(Eventually([&] { return front.auth().Waiting() == 2; }));
        front.standIn.Release();
        const auto answer = after.Read(kBound);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 401);
        ASSERT_TRUE(Eventually([&] { return front.auth().Pending() == 0; }));
        const auto begun = front.standIn.Begun();
        EXPECT_EQ(std::count(begun.begin(), begun.end(), c.name), c.reset ? 0 : 1);
        EXPECT_EQ(std::count(begun.begin(), begun.end(), "after"), 1);
        if (!c.reset) {
            const auto own = leaving.Read(kBound);
            ASSERT_TRUE(own);
            EXPECT_EQ(own->status, 401);
        }
    }
}

// A name that is no user's is checked against the costliest hash, the first of those that cost
// the most: never a cheaper check than a user's.
TEST(BasicAuth, AnUnknownNameIsCheckedAgainstTheCostliestHash) {
    Front front;
    PeerSocket client(front.port(), "127.0.0.1");
    ASSERT_TRUE(client.Ask("nobody", kRight));
    const auto answer = client.Read(kBound);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401);
    EXPECT_EQ(front.standIn.Hashes(), std::vector<std::string>{kHash12});
}

}  // namespace
