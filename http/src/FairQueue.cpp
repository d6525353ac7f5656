/*
 * Keeps one queue of checks per address and rotates the addresses in a list. Push, Pop and Remove
 * keep four containers in step: an address stays in peers_ and turns_ just while it has checks
 * waiting, and Pop and Remove both finish in Take. Nothing here locks, so concurrent callers must
 * do so themselves.
 */
#include "FairQueue.h"

#include <algorithm>

namespace omba::http {

bool FairQueue::Push(std::uint64_t id, const std::string& peer, std::uint64_t connection) {
    if (!busy_.emplace(connection, id).second) return false;
    auto [entry, added] = peers_.try_emplace(peer);
    if (added) entry->second.turn = turns_.insert(turns_.end(), peer);
    entry->second.waiting.push_back(Waiting{id, connection});
    peerOf_.emplace(id, peer);
    return true;
}

// With 1 and 2 waiting from A, then 3 from B, successive calls give 1, 3, 2.
std::optional<std::uint64_t> FairQueue::Pop() {
    if (turns_.empty()) return std::nullopt;
    const auto peer = peers_.find(turns_.front());
    const std::uint64_t id = peer->second.waiting.front().id;
    // The address goes to the back of the turns, or leaves them with its last check.
    if (peer->second.waiting.size() > 1) turns_.splice(turns_.end(), turns_, peer->second.turn);
    Take(peer, 0);
    return id;
}

void FairQueue::Remove(std::uint64_t id) {
    const auto of = peerOf_.find(id);
    if (of == peerOf_.end()) return;
    const auto peer = peers_.find(of->second);
    const auto& waiting = peer->second.waiting;
    const auto at = std::find_if(waiting.begin(), waiting.end(), [id](const Waiting& w) { return w.id == id; });
    Take(peer, static_cast<std::size_t>(at - waiting.begin()));
}

void FairQueue::Take(std::unordered_map<std::string, Peer>::iterator peer, std::size_t index) {
    auto& waiting = peer->second.waiting;
    // Copied because the erase destroys the element while its ids are still needed.
    const Waiting taken = waiting[index];
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(index));
    busy_.erase(taken.connection);
    peerOf_.erase(taken.id);
    if (waiting.empty()) {
        // Must come first: the list iterator lives in the entry erased next.
        turns_.erase(peer->second.turn);
        peers_.erase(peer);
    }
}

}  // namespace omba::http
