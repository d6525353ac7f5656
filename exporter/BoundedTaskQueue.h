#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace omba::exporter {

// cpp-httplib's task queue with a fixed number of workers and a bounded backlog: when every
// worker is busy and the backlog is full, the accept loop waits, and further connections wait in
// the kernel's listen queue instead of in memory.
class BoundedTaskQueue : public httplib::TaskQueue {
public:
    BoundedTaskQueue(std::size_t workers, std::size_t backlog);
    ~BoundedTaskQueue() override;
    BoundedTaskQueue(const BoundedTaskQueue&) = delete;
    BoundedTaskQueue& operator=(const BoundedTaskQueue&) = delete;

    void enqueue(std::function<void()> job) override;
    void shutdown() override;

private:
    void Work();

    const std::size_t backlog_;
    std::mutex mutex_;
    std::condition_variable jobReady_;
    std::condition_variable roomReady_;
    std::deque<std::function<void()>> jobs_;
    bool shuttingDown_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace omba::exporter
