/*
 * Runs slow checks on worker threads while one more thread keeps their deadlines. Submit files a
 * check under one id in the queue, the entries and the deadlines, all guarded by one mutex; a
 * worker pops it and marks it running, and Ended removes what is left. The late callback is called
 * only by the thread that has just erased the check's deadline under the lock, so at most once.
 * Callbacks are called with the lock released.
 */
#include "CheckPool.h"

namespace omba::http {

CheckPool::CheckPool(std::size_t threads, std::size_t waiting) : waiting_(waiting) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
    threads_.emplace_back([this] { Watch(); });
}

CheckPool::~CheckPool() {
    Stop();
    for (std::thread& thread : threads_) thread.join();
}

bool CheckPool::Submit(Check check) {
    bool earliest = false;
    {
        const std::lock_guard lock(mutex_);
        if (stopped_ || queue_.size() >= waiting_) return false;
        const std::uint64_t id = next_;
        // The queue can refuse the check, so the id is used up and the entry filed only once it
        // accepts.
        if (!queue_.Push(id, check.peer, check.connection)) return false;
        ++next_;
        const Deadline deadline{check.deadline, id};
        entries_.emplace(id, Entry{std::make_shared<Check>(std::move(check)), false});
        deadlines_.insert(deadline);
        earliest = *deadlines_.begin() == deadline;
    }
    ready_.notify_one();
    // With the clock thread asleep until second 10, a check due at 12 can wait its turn, but one
    // due at 8 must cut the sleep short.
    if (earliest) clock_.notify_one();
    return true;
}

void CheckPool::Stop() {
    std::vector<std::shared_ptr<Check>> dropped;  // dropped once the lock is left
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        while (const auto id = queue_.Pop()) {
            const auto entry = entries_.find(*id);
            dropped.push_back(std::move(entry->second.check));
            deadlines_.erase(Deadline{dropped.back()->deadline, *id});
            entries_.erase(entry);
        }
    }
    ready_.notify_all();
    clock_.notify_all();
}

std::size_t CheckPool::Waiting() const {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

std::size_t CheckPool::Pending() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

void CheckPool::Work() {
    for (;;) {
        std::uint64_t id = 0;
        std::shared_ptr<Check> check;
        bool late = false;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopped_ || queue_.size() > 0; });
            if (stopped_) return;
            id = *queue_.Pop();
            Entry& entry = entries_.at(id);
            check = entry.check;
            // From here on the clock thread leaves the entry for Ended to remove.
            entry.running = true;
            // A turn that comes at the deadline or after it comes too late.
            late = Clock::now() >= check->deadline && deadlines_.erase(Deadline{check->deadline, id}) > 0;
        }
        if (late) {
            check->late();
        } else if (!check->gone || !check->gone()) {
            check->run();
        }
        Ended(id);
    }
}

void CheckPool::Ended(std::uint64_t id) {
    std::shared_ptr<Check> check;  // the last of it goes once the lock is left
    const std::lock_guard lock(mutex_);
    const auto entry = entries_.find(id);
    check = std::move(entry->second.check);
    deadlines_.erase(Deadline{check->deadline, id});
    entries_.erase(entry);
}

// Tells each check that has not ended by its deadline, at the deadline.
void CheckPool::Watch() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopped_) return;
        if (deadlines_.empty()) {
            clock_.wait(lock);
            continue;
        }
        const Deadline next = *deadlines_.begin();
        if (Clock::now() < next.first) {
            clock_.wait_until(lock, next.first);
            // Back to the top, since the pool may have stopped or the first deadline changed
            // during the wait.
            continue;
        }
        deadlines_.erase(deadlines_.begin());
        const auto entry = entries_.find(next.second);
        // This copy keeps the check alive after the unlock, when a worker may end it and erase its
        // entry.
        std::shared_ptr<Check> check = entry->second.check;
        if (!entry->second.running) {
            queue_.Remove(next.second);
            entries_.erase(entry);
        }
        lock.unlock();
        check->late();
        // Let go before locking again, or the last reference could destroy the callbacks under the
        // mutex.
        check.reset();
        lock.lock();
    }
}

}  // namespace omba::http
