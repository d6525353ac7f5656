#pragma once

#include "omba/feed/Query.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace omba {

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
// would pass the options' answer budget. The options' limits bound it, and their connection is
// used when given.
HttpAnswer HttpGet(const std::string& address, const QueryOptions& options);

}  // namespace omba
