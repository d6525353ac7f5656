/*
 * Keeps each connection twice under one mutex: in entries_ by number, and in order_ sorted by
 * phase, then time, then number, so that the first key is the one to evict. A connection enters
 * Idle, moves between phases and leaves. Numbers are not reused, so a late Move or Leave for an
 * evicted one finds nothing and does nothing.
 */
#include "ConnectionTable.h"

namespace omba::http {

ConnectionTable::ConnectionTable(std::size_t capacity) : capacity_(capacity) {}

std::optional<std::uint64_t> ConnectionTable::Enter(std::weak_ptr<Evictable> connection, Clock::time_point now) {
    std::shared_ptr<Evictable> evicted;
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(mutex_);
        if (entries_.size() >= capacity_) {
            // Busy sorts last, so a Busy first key means that all are busy; order_ is empty here
            // only at capacity zero.
            if (order_.empty() || std::get<0>(*order_.begin()) == Phase::Busy) return std::nullopt;
            const std::uint64_t victim = std::get<2>(*order_.begin());
            order_.erase(order_.begin());
            evicted = entries_[victim].connection.lock();
            entries_.erase(victim);
        }
        id = next_++;
        entries_.emplace(id, Entry{Phase::Idle, now, std::move(connection)});
        order_.emplace(Phase::Idle, now, id);
    }
    // After the lock: Evict, or the release of the last reference, may call Leave, which takes
    // mutex_.
    if (evicted) evicted->Evict();
    return id;
}

void ConnectionTable::Move(std::uint64_t id, Phase phase, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) return;  // evicted already
    Entry& entry = found->second;
    // The old key is built from the entry, so it must go before phase and since change.
    order_.erase({entry.phase, entry.since, id});
    entry.phase = phase;
    entry.since = now;
    order_.emplace(phase, now, id);
}

void ConnectionTable::Leave(std::uint64_t id) {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) return;
    order_.erase({found->second.phase, found->second.since, id});
    entries_.erase(found);
}

void ConnectionTable::CloseAll() {
    std::vector<std::shared_ptr<Evictable>> all;
    {
        const std::lock_guard lock(mutex_);
        for (auto& [id, entry] : entries_)
            if (auto connection = entry.connection.lock()) all.push_back(std::move(connection));
        entries_.clear();
        order_.clear();
    }
    for (const auto& connection : all) connection->Evict();
}

std::size_t ConnectionTable::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace omba::http
