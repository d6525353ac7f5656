#pragma once

// The gate of a server whose users are known: a request passes on to the handler only with the
// Basic credentials of one of them, else it gets 401 with no word of why. bcrypt runs on a
// CheckPool, never on a serving thread; credentials that passed are remembered. A request whose
// check has not ended by its deadline gets 503 with Retry-After; one whose client has gone before
// its check's turn came is dropped unchecked and unanswered.

#include "CheckPool.h"
#include "omba/http/Server.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace omba::http {

// The user and password of an Authorization header of the Basic scheme, if it is one.
std::optional<std::pair<std::string, std::string>> BasicCredentials(std::string_view header);

// Whether bcrypt of `password` with `hash`'s salt and cost gives `hash`, compared in constant time.
bool BcryptMatches(const std::string& password, const std::string& hash);

// Whether `password` is the one of `hash`: BcryptMatches, or a stand-in.
using PasswordCheck = std::function<bool(const std::string& password, const std::string& hash)>;

class BasicAuth {
public:
    // `users`: (name, bcrypt hash), at least one. `connections`: the most the server holds, and so
    // the most checks that wait. `deadline`: see Server::RequireBasicAuth.
    BasicAuth(std::vector<std::pair<std::string, std::string>> users, std::size_t connections,
              WaitDeadline deadline = nullptr, PasswordCheck matches = BcryptMatches);

    // Hands the request to `next` once its credentials check, else answers it.
    void Check(Request&& request, Respond respond, const Handler& next);
    // Drops the checks that wait.
    void Stop() { pool_.Stop(); }

    // The checks waiting for a thread, and those waiting or running.
    std::size_t Waiting() const { return pool_.Waiting(); }
    std::size_t Pending() const { return pool_.Pending(); }

private:
    static std::string Key(const std::string& user, const std::string& password);
    bool Remembered(const std::string& key);
    void Remember(const std::string& key);

    const WaitDeadline deadline_;
    const PasswordCheck matches_;
    std::unordered_map<std::string, std::string> users_;
    // What an unknown user's password is checked against: the users' costliest hash, so that a
    // name that is no user's is never answered sooner than a user's wrong password would be (with
    // users of different costs, an unknown name takes as long as the slowest user's check, and a
    // faster user's answer tells that the name exists only as far as the costs differ).
    std::string unknownUserHash_;
    std::mutex mutex_;
    std::unordered_set<std::string> remembered_;
    std::deque<std::string> order_;  // oldest first
    CheckPool pool_;                 // last: its threads go first
};

}  // namespace omba::http
