#pragma once

// The connections a server holds, each in its phase, and the rule for a new one when all places
// are taken: the connection idle the longest goes, else the one whose request has been arriving
// the longest; when every connection is busy with a request, the new one goes instead.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace omba::http {

// What the table can close.
class Evictable {
public:
    virtual ~Evictable() = default;
    // Closes the connection soon, from any thread.
    virtual void Evict() = 0;
};

enum class Phase {
    Idle,      // waiting for a request's first byte
    Arriving,  // its request has begun to arrive
    Busy,      // its request is being answered or its answer written
};

class ConnectionTable {
public:
    using Clock = std::chrono::steady_clock;

    explicit ConnectionTable(std::size_t capacity);
    ConnectionTable(const ConnectionTable&) = delete;
    ConnectionTable& operator=(const ConnectionTable&) = delete;

    // Takes a new connection in, Idle, and gives its number; nothing when it must be closed
    // instead. The connection that made room, if any, is closed.
    std::optional<std::uint64_t> Enter(std::weak_ptr<Evictable> connection, Clock::time_point now);
    void Move(std::uint64_t id, Phase phase, Clock::time_point now);
    void Leave(std::uint64_t id);
    // Empties the table, closing every connection.
    void CloseAll();

    std::size_t size() const;

private:
    struct Entry {
        Phase phase;
        Clock::time_point since;
        std::weak_ptr<Evictable> connection;
    };
    using Key = std::tuple<Phase, Clock::time_point, std::uint64_t>;

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::uint64_t next_ = 0;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::set<Key> order_;  // oldest idle first, then oldest arriving, then busy
};

}  // namespace omba::http
