#pragma once

// The checks that wait for a thread, in the order they are taken: the client addresses that have
// checks waiting take turns, one check each, and the connections of one address take turns among
// themselves the same way. A connection has one check waiting at most (it has one request in
// flight at a time): one that comes back after its check was taken queues behind the others of
// its address, and an address that comes back after its last check was taken queues behind the
// other addresses. So a newcomer waits for the checks ahead of it when it came, never for those
// that came after it from another connection of its own address; and with k checks of its own
// address ahead of it, for at most k + 1 checks of each other address (one when k is 0).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace omba::http {

class FairQueue {
public:
    // Queues check `id` of `connection`, from `peer`; false, and nothing queued, when that
    // connection has a check waiting already.
    bool Push(std::uint64_t id, const std::string& peer, std::uint64_t connection);
    // The next check in turn, taken out; nothing when none waits.
    std::optional<std::uint64_t> Pop();
    // Takes check `id` out wherever it stands; nothing when it does not wait.
    void Remove(std::uint64_t id);
    std::size_t size() const { return peerOf_.size(); }

private:
    struct Waiting {
        std::uint64_t id;
        std::uint64_t connection;
    };
    struct Peer {
        std::list<std::string>::iterator turn;
        std::deque<Waiting> waiting;  // oldest first
    };
    void Take(std::unordered_map<std::string, Peer>::iterator peer, std::size_t index);

    std::list<std::string> turns_;  // the addresses with checks waiting, the next in turn first
    std::unordered_map<std::string, Peer> peers_;
    std::unordered_map<std::uint64_t, std::string> peerOf_;  // each waiting check's address
    std::unordered_map<std::uint64_t, std::uint64_t> busy_;  // connection: its waiting check
};

}  // namespace omba::http
