#pragma once

// A few threads for slow work that must not run on the serving threads, with a bounded queue:
// what does not fit is refused at once.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace omba::http {

class CheckPool {
public:
    CheckPool(std::size_t threads, std::size_t waiting);
    // Drops what waits, and waits for what runs.
    ~CheckPool();
    CheckPool(const CheckPool&) = delete;
    CheckPool& operator=(const CheckPool&) = delete;

    // False when `waiting` jobs wait already, or the pool has stopped.
    bool Submit(std::function<void()> job);
    // Drops what waits and takes nothing more; returns without waiting.
    void Stop();

private:
    void Work();

    const std::size_t waiting_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopped_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace omba::http
