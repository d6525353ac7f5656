#pragma once

#include "feed/HttpExchange.h"

#include <functional>
#include <string>

namespace omba {

// Shows one warning message to the user and returns once it has been dismissed.
using WarningSink = std::function<void(const std::string& message)>;

struct QueryOptions {
    std::string feedBaseAddress;  // scheme, host and path of the current-values feed
    WarningSink warn;             // receives the one warning of a failed query
    WaitHook onWait;              // optional: called while the exchange waits on the network
    HttpLimits limits;
};

// Asks the feed for a station's current values and returns the report text. Every failure is
// reported through options.warn, exactly once, and then yields the empty text; nothing is thrown.
// Only the digest of user name and password is sent, never the two themselves.
std::string GetCurrentValues(const std::string& company, const std::string& user, const std::string& password,
                             const std::string& imei, const QueryOptions& options);

}  // namespace omba
