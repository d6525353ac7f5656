#pragma once

#include "omba/feed/AnswerBudget.h"
#include "omba/feed/FeedConnection.h"
#include "omba/feed/StationSnapshot.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace omba {

// Shows one warning message to the user and returns once it has been dismissed.
using WarningSink = std::function<void(const std::string& message)>;

// Called every few tens of milliseconds while an exchange waits on the network, on the caller's
// thread, so that a window can repaint meanwhile.
using WaitHook = std::function<void()>;

// The largest answer body the client takes, in bytes; a saved answer is held to it too.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{256} << 20;

// The longest a query may take, whatever the server does.
inline constexpr std::chrono::milliseconds kDefaultQueryTotalTime{120'000};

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
    WarningSink warn;             // receives the one warning of a failed GetCurrentValues
    WaitHook onWait;              // optional: called while the exchange waits on the network
    std::chrono::milliseconds totalTime = kDefaultQueryTotalTime;
    // optional: the exchange ends by then too, whichever comes first of it and totalTime
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::stop_token stop;                  // optional: a stop request ends the exchange at once
    AnswerBudget* answerBudget = nullptr;  // optional: shared with the queries running beside this one
    FeedConnection* connection = nullptr;  // optional: kept-alive handles; else the query's own
};

// Why a query gave no snapshot, and the one warning that tells the user.
struct QueryFailure {
    enum class Kind {
        Refused,      // status 403
        BadRequest,   // status 400
        OtherStatus,  // any status but 200, 400 and 403
        Transport,    // no complete HTTP answer could be had
        Document,     // the answer could not be decoded or read into a report
        Local,        // the request could not be made (digest, address, memory)
        Busy,         // the answers in flight held all of the answer budget
    };
    Kind kind;
    int status = 0;       // the HTTP status, where there was one
    std::string warning;  // the whole warning text, as GetCurrentValues shows it
};

// Exactly one of snapshot and failure is set. The answer's bytes stay reserved in the options'
// budget for as long as the outcome holds them.
struct QueryOutcome {
    std::optional<StationSnapshot> snapshot;
    std::optional<QueryFailure> failure;
    AnswerReservation reservation;
};

// Asks the feed for a station's current values with the credentials' digest. Nothing is thrown.
// Safe to call from several threads at once, each with its own connection (or none).
QueryOutcome QueryStation(const Credentials& credentials, const std::string& imei, const QueryOptions& options);

// QueryStation with the credentials of company, user and password.
QueryOutcome QueryStation(const std::string& company, const std::string& user, const std::string& password,
                          const std::string& imei, const QueryOptions& options);

// QueryStation rendered as the report text. Every failure is reported through options.warn,
// exactly once, and then yields the empty text; nothing is thrown.
std::string GetCurrentValues(const std::string& company, const std::string& user, const std::string& password,
                             const std::string& imei, const QueryOptions& options);

}  // namespace omba
