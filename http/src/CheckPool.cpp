/*
 * Starts queued jobs in order of arrival on a fixed set of threads: Submit adds under mutex_ and
 * wakes one worker, and Stop empties the queue and wakes all so that they return.
 */
#include "CheckPool.h"

namespace omba::http {

CheckPool::CheckPool(std::size_t threads, std::size_t waiting) : waiting_(waiting) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

CheckPool::~CheckPool() {
    // Without this, idle workers would wait forever and join would hang.
    Stop();
    for (std::thread& thread : threads_) thread.join();
}

bool CheckPool::Submit(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        if (stopped_ || jobs_.size() >= waiting_) return false;
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
}

void CheckPool::Stop() {
    // Swapped out so that the dropped jobs, and what they captured, are destroyed after mutex_ is
    // released.
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        dropped.swap(jobs_);
    }
    ready_.notify_all();
}

void CheckPool::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopped_ || !jobs_.empty(); });
            if (stopped_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace omba::http
