#pragma once

// What the server's Basic authentication holds to: the users' passwords are bcrypt hashes, checked
// by the C library's crypt off the serving threads. The password given with a name that is no
// user's is checked all the same, against the users' costliest hash, so that an unknown name is
// never answered sooner than a known one (where the users' costs differ, the cheaper users' wrong
// passwords are answered sooner than an unknown name).

#include <chrono>
#include <cstddef>
#include <string_view>

namespace omba::http {

// The costs of bcrypt hashes that the checks take: those htpasswd makes. One check at cost c
// takes 2^c rounds of the key schedule: 60 to 80 ms at 10 here, so 8 to 10 s at 17, already about
// the 10 s a request may wait; each cost past it doubles that, to days at 31.
inline constexpr int kMinBcryptCost = 4;
inline constexpr int kMaxBcryptCost = 17;

// The cost of `hash` when it has a bcrypt hash's form ($2y$, $2b$ or $2a$, two digits and "$",
// 53 characters of salt and digest), whatever the number (00 to 99); -1 when it has not. With it,
// a reader of users can tell a hash whose cost is out of range from one that is no hash at all.
int BcryptCost(std::string_view hash);

// Whether `hash` is a bcrypt hash that the checks take: of that form, with a cost from
// kMinBcryptCost to kMaxBcryptCost.
bool IsBcryptHash(std::string_view hash);

// The threads that run bcrypt. The checks that wait for one are taken in turn: by client address
// first (each address with checks waiting has one check taken in its turn), then by connection
// within an address, oldest first. A connection has one check waiting at most (it has one request
// in flight), so at most as many wait as the server holds connections (Limits::connections); a
// check waiting is dropped unrun when its client has gone by its turn. With c the time of one
// check (the costliest user's) and N connections whose checks wait or run (R of them running), a
// new connection's check from an address that has none waiting is answered within
// ceil((N + 1) / kCheckThreads) * c; from an address that has k waiting, among P addresses with
// checks waiting (its own among them), within ceil((R + (k + 1) * P) / kCheckThreads) * c. With
// one address only, P = 1, that is again ceil((N + 1) / kCheckThreads) * c.
inline constexpr std::size_t kCheckThreads = 2;
// How long a request may wait for its check, counted from its first byte, unless the server is
// given another deadline (Server::RequireBasicAuth). At its deadline a request whose check has
// not ended gets 503 with Retry-After (in seconds): a check still waiting is dropped unrun, one
// running runs on to its end, and its success is remembered for the next request.
inline constexpr std::chrono::seconds kCheckWait{10};
inline constexpr int kRetryAfterSeconds = 1;
// Credentials that passed, remembered (as a SHA-256 of user and password) so that a scraper that
// comes back costs no bcrypt: at most this many, the oldest forgotten first.
inline constexpr std::size_t kRememberedCredentials = 1024;

}  // namespace omba::http
