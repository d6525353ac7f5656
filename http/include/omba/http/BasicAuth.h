#pragma once

// What the server's Basic authentication holds to: the users' passwords are bcrypt hashes, checked
// by the C library's crypt off the serving threads.

#include <cstddef>
#include <string_view>

namespace omba::http {

// The bcrypt costs that the checks take: those that htpasswd makes. Each step up doubles the time
// of a check.
inline constexpr int kMinBcryptCost = 4;
inline constexpr int kMaxBcryptCost = 17;

// Whether `hash` has the form of a bcrypt hash: $2y$, $2b$ or $2a$, two digits of cost, a $, and
// 53 characters of salt and digest.
bool IsBcryptForm(std::string_view hash);
// The cost that a hash of that form names.
int BcryptCost(std::string_view hash);
// Whether `hash` is a bcrypt hash that the checks take: of that form, with a cost from
// kMinBcryptCost to kMaxBcryptCost.
bool IsBcryptHash(std::string_view hash);

// The threads that run bcrypt, and the checks that may wait for one: past them a request gets 503.
inline constexpr std::size_t kCheckThreads = 2;
inline constexpr std::size_t kChecksWaiting = 64;
// Credentials that passed, remembered (as a SHA-256 of user and password) so that a scraper that
// comes back costs no bcrypt: at most this many, the oldest forgotten first.
inline constexpr std::size_t kRememberedCredentials = 1024;

}  // namespace omba::http
