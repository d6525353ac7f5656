#pragma once

// The query of the feed: QueryStation, its options and limits, and its outcome.

#include "omba/feed/AnswerBudget.h"
#include "omba/feed/ExchangeLimits.h"
#include "omba/feed/FeedConnection.h"
#include "omba/feed/Outcome.h"
#include "omba/feed/Snapshot.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace omba {

// What the feed is sent for a company's user: the company code and the digest of user name and
// password. The password itself is kept nowhere.
struct Credentials {
    std::string company;
    std::string digest;
};

// The credentials of a user: DigestText(user + password). Throws FeedError(Overflow) when the two
// together pass the digest's limit.
Credentials MakeCredentials(const std::string& company, const std::string& user, const std::string& password);

struct QueryOptions {
    std::string feedBaseAddress;  // scheme, host and path of the current-values feed
    WaitHook onWait;              // optional: called while the exchange waits on the network
    QueryLimits limits;
    // optional: the exchange ends by then too, whichever comes first of it and limits.totalTime
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::stop_token stop;                  // optional: a stop request ends the exchange at once
    AnswerBudget* answerBudget = nullptr;  // optional: shared with the queries running beside this one
    FeedConnection* connection = nullptr;  // optional: kept-alive handles; else the query's own
};

// Exactly one of snapshot and failure is set. The answer's bytes stay reserved in the options'
// budget for as long as the outcome holds them.
struct QueryOutcome {
    std::optional<StationSnapshot> snapshot;
    std::optional<QueryFailure> failure;
    AnswerReservation reservation;
};

inline Outcome OutcomeOf(const QueryOutcome& outcome) {
    return outcome.snapshot || !outcome.failure ? Outcome::Success : outcome.failure->kind;
}

// Asks the feed for a station's current values with the credentials' digest. Nothing is thrown.
// Safe to call from several threads at once, each with its own connection (or none).
QueryOutcome QueryStation(const Credentials& credentials, const std::string& imei, const QueryOptions& options);

}  // namespace omba
