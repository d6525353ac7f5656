/*
 * Runs admitted jobs on a fixed set of workers, while one more thread expires those that wait too
 * long. Each waiting job stands in waiting_ by age and in byDeadline_ by deadline, and mutex_
 * guards both together with inFlight_. Whichever thread takes a job out removes both entries under
 * the lock, so no job is both run and expired; its functions are called without the lock.
 */
#include "ProbePool.h"

namespace omba::exporter {

ProbePool::ProbePool(std::size_t workers, std::size_t admitted) : admitted_(admitted) {
    threads_.reserve(workers + 1);
    // The threads use the other members at once, so threads_ must stay declared last: everything
    // else is built by now.
    for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(stop_.get_token()); });
    threads_.emplace_back([this] { Expire(stop_.get_token()); });
}

ProbePool::~ProbePool() {
    Stop();
}

bool ProbePool::Admit(Job job) {
    bool earliest = false;
    {
        const std::lock_guard lock(mutex_);
        if (stop_.stop_requested() || inFlight_ >= admitted_) return false;
        ++inFlight_;
        const Clock::time_point deadline = job.deadline;
        earliest = byDeadline_.empty() || deadline < byDeadline_.begin()->first;
        waiting_.push_back(std::move(job));
        byDeadline_.emplace(deadline, std::prev(waiting_.end()));
    }
    // One worker for one job; the expiring thread only when its next deadline came nearer.
    work_.notify_one();
    if (earliest) deadlines_.notify_one();
    return true;
}

void ProbePool::RequestStop() {
    {
        const std::lock_guard lock(mutex_);
        stop_.request_stop();
    }
    work_.notify_all();
    deadlines_.notify_all();
}

void ProbePool::Stop() {
    RequestStop();
    // The joinable test lets the destructor call Stop again after an explicit Stop. A pool thread
    // must not call it, as it would join itself.
    for (std::jthread& thread : threads_)
        if (thread.joinable()) thread.join();
    const std::lock_guard lock(mutex_);
    byDeadline_.clear();
    waiting_.clear();
}

void ProbePool::Work(std::stop_token stop) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            if (!work_.wait(lock, stop, [this] { return !waiting_.empty(); })) return;
            job = std::move(waiting_.front());
            // Jobs may share a deadline, so this job's own entry is found by its iterator, and
            // before pop_front makes that iterator invalid.
            for (auto [at, end] = byDeadline_.equal_range(job.deadline); at != end; ++at) {
                if (at->second == waiting_.begin()) {
                    byDeadline_.erase(at);
                    break;
                }
            }
            waiting_.pop_front();
        }
        job.run(stop);
        job = {};  // what the job holds goes before its place is given back
        {
            const std::lock_guard lock(mutex_);
            --inFlight_;
        }
    }
}

// Takes out each waiting job whose deadline has come, and tells it.
void ProbePool::Expire(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (byDeadline_.empty()) {
            deadlines_.wait(lock, stop, [this] { return !byDeadline_.empty(); });
            continue;
        }
        const Clock::time_point next = byDeadline_.begin()->first;
        if (Clock::now() < next) {
            // Besides a stop, a nearer deadline ends the wait early. If a worker took the first
            // job meanwhile, the thread wakes at the old time and looks again.
            deadlines_.wait_until(lock, stop, next, [this, next] {
                return !byDeadline_.empty() && byDeadline_.begin()->first < next;
            });
            continue;
        }
        Job job = std::move(*byDeadline_.begin()->second);
        waiting_.erase(byDeadline_.begin()->second);
        byDeadline_.erase(byDeadline_.begin());
        // The place is free again before expire runs, whereas Work frees it after run. With the
        // lock released too, expire may itself call Admit.
        --inFlight_;
        lock.unlock();
        job.expire();
        job = {};
        lock.lock();
    }
}

}  // namespace omba::exporter
