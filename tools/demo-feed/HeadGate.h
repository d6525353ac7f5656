#pragma once

// Holds client connections, on one thread with epoll, until each has sent a whole request head,
// and only then hands it on. A client that sends nothing or drips its request costs a socket and
// a few bytes here, never a worker thread. A connection whose request has not arrived whole by
// its deadline is closed; when the gate is full, the one that has waited longest is closed to make
// room.

#include "Connection.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace omba::demo {

class HeadGate {
public:
    using Ready = std::function<void(Connection&&)>;

    // ready runs on the gate's thread, for each connection whose request head has arrived.
    HeadGate(std::size_t capacity, Ready ready);
    HeadGate(const HeadGate&) = delete;
    HeadGate& operator=(const HeadGate&) = delete;
    ~HeadGate();

    // Takes the connection, from any thread. After Stop, it is closed at once.
    void Admit(Connection&& connection);

    // Stops the thread and closes every connection held.
    void Stop();

private:
    void Run();
    void Hold(Connection&& connection);
    void Release(int fd);
    void Receive(int fd);
    void ExpireUntil(Clock::time_point now);

    const std::size_t capacity_;
    const Ready ready_;
    OwnedFd epoll_;
    OwnedFd wake_;

    std::mutex mutex_;
    std::deque<Connection> admitted_;
    bool stopping_ = false;

    // Owned by the gate's thread.
    std::map<int, Connection> held_;
    std::set<std::pair<Clock::time_point, int>> byDeadline_;

    std::thread thread_;
};

// Whether the bytes hold a whole request head (up to its blank line).
bool HasWholeHead(const std::string& bytes);

}  // namespace omba::demo
