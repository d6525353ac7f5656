#pragma once

#include "omba/feed/GetCurrentValues.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace omba {

// Bounds of one HTTP exchange. The defaults are those of the program; tests shorten them.
struct HttpLimits {
    std::chrono::milliseconds connectTimeout{30'000};
    long lowSpeedBytesPerSecond = 1;           // the exchange is abandoned when less than this arrives...
    std::chrono::seconds lowSpeedTime{60};     // ...for this long
    std::chrono::milliseconds totalTime = kDefaultQueryTotalTime;  // the whole exchange, whatever the server does
    std::size_t maxBodyBytes = kMaxAnswerBytes;  // a larger body is abandoned
    long maxRedirects = 5;
};

struct HttpAnswer {
    long status = 0;
    std::string contentType;  // the Content-Type header of the final answer, or empty
    std::string body;         // the raw bytes of the body
    AnswerReservation reservation;  // the body's bytes in the options' budget
};

// One synchronous GET of `address` with the single header "Content-type: text/xml", no body and
// no HTTP authentication. Redirects (http and https only) are followed. Proxies come from the
// usual environment variables. Throws FeedError(Http) when no complete answer can be had, also
// when the options' deadline passes or their stop token fires, and FeedError(Busy) when the body
// would pass the options' answer budget. The options' connection is used when given.
HttpAnswer HttpGet(const std::string& address, const HttpLimits& limits, const QueryOptions& options);

// HttpGet with nothing but a wait hook.
HttpAnswer HttpGet(const std::string& address, const HttpLimits& limits, const WaitHook& onWait);

}  // namespace omba
