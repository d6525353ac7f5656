/*
 * Runs jobs on a fixed set of threads, with one mutex guarding the queue and the shutdown flag.
 * enqueue blocks while the backlog is full, and each worker that takes a job frees a place and
 * wakes a waiting caller.
 */
#include "BoundedTaskQueue.h"

namespace omba::exporter {

BoundedTaskQueue::BoundedTaskQueue(std::size_t workers, std::size_t backlog) : backlog_(backlog) {
    workers_.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

BoundedTaskQueue::~BoundedTaskQueue() {
    shutdown();
}

void BoundedTaskQueue::enqueue(std::function<void()> job) {
    {
        std::unique_lock lock(mutex_);
        roomReady_.wait(lock, [this] { return jobs_.size() < backlog_ || shuttingDown_; });
        jobs_.push_back(std::move(job));
    }
    jobReady_.notify_one();
}

void BoundedTaskQueue::shutdown() {
    {
        // Setting the flag under the mutex keeps a thread that has just tested its wait condition
        // from missing the wakeup.
        std::lock_guard lock(mutex_);
        shuttingDown_ = true;
    }
    jobReady_.notify_all();
    roomReady_.notify_all();
    for (std::thread& worker : workers_) {
        // The joinable test lets the destructor call shutdown again after an earlier call.
        if (worker.joinable()) worker.join();
    }
}

void BoundedTaskQueue::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            jobReady_.wait(lock, [this] { return !jobs_.empty() || shuttingDown_; });
            // Jobs already taken in still run: each owns a connection that it must close.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        roomReady_.notify_one();
        // Runs outside the lock, so a slow job holds up neither enqueue nor the other workers.
        job();
    }
}

}  // namespace omba::exporter
