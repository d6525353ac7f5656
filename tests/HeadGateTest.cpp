// The demo feed's connection gate: a connection goes on only with a whole request head, and the
// gate keeps its bounds on time and on the number held.

#include "HeadGate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;
using omba::demo::Clock;
using omba::demo::Connection;
using omba::demo::OwnedFd;

// The client's end of a connection the gate holds the other end of.
struct Peer {
    OwnedFd client;

    // Whether the gate has closed its end, waiting at most bound.
    bool ClosedWithin(std::chrono::milliseconds bound) const {
        // POLLRDHUP wakes the poll when the other end closes, POLLIN when there is something to
        // read.
        pollfd p{client.get(), POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, static_cast<int>(bound.count())) <= 0) return false;
        char byte = 0;
        // recv gives 0 at the end of the stream, so bytes waiting to be read do not count as a
        // close.
        return recv(client.get(), &byte, 1, MSG_DONTWAIT) == 0;
    }
    void Send(const std::string& bytes) const {
        ASSERT_EQ(send(client.get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
};

// Filled from the gate's callback and read by the test, hence the mutex. Connections handed on are
// kept here so that they last as long as the log.
struct ReadyLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> heads;
    std::vector<Connection> kept;

    // Returns false when the time runs out, which tests also use with a short bound to show that
    // nothing was handed on.
    bool WaitFor(std::size_t count, std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, bound, [&] { return heads.size() >= count; });
    }
};

// Makes a connected pair of sockets without a network. The gate gets the first, set to
// non-blocking, with a deadline counted from now; the test keeps the second.
Peer AdmitPair(omba::demo::HeadGate& gate, Clock::duration arrival) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    Connection connection;
    connection.socket = OwnedFd(fds[0]);
    connection.deadline = Clock::now() + arrival;
    gate.Admit(std::move(connection));
    return Peer{OwnedFd(fds[1])};
}

// Holds the log by reference, so tests declare the log before the gate and it is destroyed after
// it.
omba::demo::HeadGate::Ready Recorder(ReadyLog& log) {
    return [&log](Connection&& connection) {
        const std::lock_guard lock(log.mutex);
        // The head is copied before the connection is moved from.
        log.heads.push_back(connection.pending);
        log.kept.push_back(std::move(connection));
        log.changed.notify_all();
    };
}

TEST(HeadGate, HandsOnARequestOnlyOnceItsHeadIsWhole) {
    ReadyLog log;
    omba::demo::HeadGate gate(16, Recorder(log));
    const Peer peer = AdmitPair(gate, 10s);
    // After these pieces the head still lacks the blank line that ends it.
    for (const char* piece : {"GET /feed/Current", "Values.aspx HTTP/1.1\r\n", "Host: x\r\n"}) {
        peer.Send(piece);
        EXPECT_FALSE(log.WaitFor(1, 50ms));
    }
    // Completes the blank line and brings the start of a next request, which must stay in
    // `pending` and not be lost.
    peer.Send("\r\nGET /next");
    ASSERT_TRUE(log.WaitFor(1, 10s));
    EXPECT_EQ(log.heads[0], "GET /feed/CurrentValues.aspx HTTP/1.1\r\nHost: x\r\n\r\nGET /next");
}

TEST(HeadGate, ClosesARequestThatHasNotArrivedByItsDeadline) {
    ReadyLog log;
    omba::demo::HeadGate gate(16, Recorder(log));
    const Peer idle = AdmitPair(gate, 100ms);
    const Peer dripping = AdmitPair(gate, 100ms);
    // Part of a request does not extend the deadline.
    dripping.Send("GET /");
    EXPECT_TRUE(idle.ClosedWithin(10s));
    EXPECT_TRUE(dripping.ClosedWithin(10s));
    EXPECT_TRUE(log.heads.empty());
}

TEST(HeadGate, WhenFullClosesTheConnectionThatHasWaitedLongest) {
    ReadyLog log;
    // There is room for two, so the third admission forces one out. The deadlines are 60 s and
    // more away, so a close within 10 s can only come from the limit on the number held.
    omba::demo::HeadGate gate(2, Recorder(log));
    const Peer oldest = AdmitPair(gate, 60s);
    const Peer older = AdmitPair(gate, 61s);
    const Peer newest = AdmitPair(gate, 62s);
    EXPECT_TRUE(oldest.ClosedWithin(10s));
    newest.Send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(log.WaitFor(1, 10s));
    EXPECT_FALSE(older.ClosedWithin(0ms));
}

}  // namespace
