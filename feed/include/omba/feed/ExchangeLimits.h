#pragma once

// The bounds of the HTTP exchange with the feed, which a query's options carry.

#include <chrono>
#include <cstddef>
#include <functional>

namespace omba {

// Called every few tens of milliseconds while an exchange waits on the network, on the caller's
// thread, so that a window can repaint meanwhile.
using WaitHook = std::function<void()>;

// The largest answer body the client takes, in bytes; a saved answer is held to it too.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{256} << 20;

// The longest a query may take, whatever the server does.
inline constexpr std::chrono::milliseconds kDefaultQueryTotalTime{120'000};

// The bounds of one query's HTTP exchange. The defaults are the program's; callers and tests may
// shorten them.
struct QueryLimits {
    std::chrono::milliseconds connectTimeout{30'000};
    long lowSpeedBytesPerSecond = 1;                               // the exchange is abandoned when less than this arrives...
    std::chrono::seconds lowSpeedTime{60};                         // ...for this long
    std::chrono::milliseconds totalTime = kDefaultQueryTotalTime;  // the whole exchange, whatever the server does
    std::size_t maxBodyBytes = kMaxAnswerBytes;                    // a larger body is abandoned
    long maxRedirects = 5;
};

}  // namespace omba
