#pragma once

// The HTTP exchange with the feed: one GET, its answer's status and head, and its body handed to
// the sink that the caller chooses for the status. The exchange knows nothing of documents.

#include "omba/feed/AnswerBudget.h"
#include "omba/feed/ExchangeLimits.h"
#include "omba/feed/FeedConnection.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace omba {

// Where the body of an answer goes as it arrives.
class BodySink {
public:
    // Once the answer's head is in, before the body's first byte: its Content-Type (empty for
    // none) and its announced length (0 when it announced none, or more than the limit).
    virtual void Begin(std::string_view contentType, std::size_t expectedSize) = 0;
    // The next bytes of the body. What it throws ends the exchange, and HttpGet throws it then.
    virtual void Add(std::string_view bytes) = 0;

protected:
    ~BodySink() = default;
};

// The sink for the body of a final answer of `status`, asked as soon as the status is known; null
// for a status whose body is not read.
using SinkForStatus = std::function<BodySink*(long status)>;

// What bounds one exchange.
struct ExchangeOptions {
    QueryLimits limits;
    WaitHook onWait;  // optional: called while the exchange waits on the network
    // optional: the exchange ends by then too, whichever comes first of it and limits.totalTime
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::stop_token stop;                  // optional: once requested, the exchange ends at once
    AnswerBudget* answerBudget = nullptr;  // optional: shared with the exchanges running beside this one
    FeedConnection* connection = nullptr;  // optional: kept-alive handles; else the exchange's own
};

struct HttpAnswer {
    long status = 0;
    std::string contentType;        // the Content-Type header of the final answer, or empty
    AnswerReservation reservation;  // the body's bytes in the options' budget
};

// Throws FeedError(Http) when the options' stop token has fired or their deadline has passed:
// called while the answer is read, so that both hold then too.
void CheckTimeLeft(const ExchangeOptions& options);

// One synchronous GET of `address` with the single header "Content-type: text/xml", no body and
// no HTTP authentication. Redirects (http and https only) are followed. Proxies come from the
// usual environment variables. Throws FeedError(Http) when no complete answer can be had, also
// when the options' deadline passes or their stop token fires, and FeedError(Busy) when the body
// would pass the options' answer budget. The body of the final answer goes to the sink that
// `sinkFor` gives for its status, as it arrives; an answer of a status without one ends the
// exchange at its status line (a redirect that curl does not follow, at its body's first byte):
// its body is never read, so nothing it does fails the exchange. The options' limits bound it,
// and their connection is used when given.
HttpAnswer HttpGet(const std::string& address, const ExchangeOptions& options, const SinkForStatus& sinkFor);

}  // namespace omba
