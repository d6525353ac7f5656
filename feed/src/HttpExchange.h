#pragma once

#include "SnapshotReader.h"
#include "omba/feed/Query.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace omba {

struct HttpAnswer {
    long status = 0;
    std::string contentType;  // the Content-Type header of the final answer, or empty
    std::string body;         // the raw bytes of the body of a 400 answer; the body of any other is not kept
    // The body of a 200 answer, read as it arrived (when it had one).
    std::optional<BodyStream> stream;
    AnswerReservation reservation;  // the body's bytes in the options' budget
};

// Throws FeedError(Http) when the options' stop token has fired or their deadline has passed:
// called while the answer is read, so that both hold then too.
void CheckTimeLeft(const QueryOptions& options);

// One synchronous GET of `address` with the single header "Content-type: text/xml", no body and
// no HTTP authentication. Redirects (http and https only) are followed. Proxies come from the
// usual environment variables. Throws FeedError(Http) when no complete answer can be had, also
// when the options' deadline passes or their stop token fires, and FeedError(Busy) when the body
// would pass the options' answer budget. An answer of a status other than 200 and 400 ends the
// exchange at its status line (a redirect that curl does not follow, at its body's first byte):
// its body is never read, so nothing it does fails the exchange. The options' limits bound it, and their connection is
// used when given. The body of a 200 answer goes to its stream as it arrives, which CheckTimeLeft
// interrupts as it does the exchange; the stream refers to `options` (Finish checks them too), so
// they must outlive the answer.
HttpAnswer HttpGet(const std::string& address, const QueryOptions& options);

}  // namespace omba
