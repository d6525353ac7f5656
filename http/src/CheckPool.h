#pragma once

// A few threads for slow checks that must not run on the serving threads. The checks that wait
// are taken in turn by client address, then by connection (FairQueue), at most one for each
// connection and `waiting` in all. Every check is settled by its deadline: it has run to its end
// before it, or it is told at it that it is late. One still waiting then is dropped unrun; one
// running runs on to its end.

#include "FairQueue.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace omba::http {

class CheckPool {
public:
    using Clock = std::chrono::steady_clock;

    struct Check {
        std::string peer;             // the client's address
        std::uint64_t connection = 0;  // its connection
        Clock::time_point deadline;
        // Asked when the check's turn has come, before it runs: true drops it unrun (the client
        // has gone), and nothing else is called.
        std::function<bool()> gone;
        std::function<void()> run;
        // Called once at the deadline when the check has not ended by then, on the pool's clock
        // thread: when it waits still (or its turn came too late), instead of `run`; when it runs,
        // while it runs.
        std::function<void()> late;
    };

    CheckPool(std::size_t threads, std::size_t waiting);
    // Drops what waits, and waits for what runs.
    ~CheckPool();
    CheckPool(const CheckPool&) = delete;
    CheckPool& operator=(const CheckPool&) = delete;

    // False, and nothing called, when `waiting` checks wait already, the check's connection has
    // one waiting, or the pool has stopped.
    bool Submit(Check check);
    // Drops what waits, uncalled, and takes nothing more; returns without waiting. A check that
    // runs runs on, and is told of no deadline.
    void Stop();

    std::size_t Waiting() const;
    // Those waiting and those running.
    std::size_t Pending() const;

private:
    struct Entry {
        std::shared_ptr<Check> check;
        bool running = false;
    };
    using Deadline = std::pair<Clock::time_point, std::uint64_t>;

    void Work();
    void Watch();
    void Ended(std::uint64_t id);

    const std::size_t waiting_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;  // a check waits, or the pool stops
    std::condition_variable clock_;  // an earlier deadline, or the pool stops
    std::uint64_t next_ = 0;
    FairQueue queue_;
    std::unordered_map<std::uint64_t, Entry> entries_;  // waiting and running
    std::set<Deadline> deadlines_;                      // of those not told they are late
    bool stopped_ = false;
    std::vector<std::thread> threads_;  // last: the workers and the clock thread
};

}  // namespace omba::http
