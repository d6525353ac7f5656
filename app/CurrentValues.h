#pragma once

#include "omba/feed/FeedModule.h"

#include <functional>
#include <string>

namespace omba::app {

// Shows one warning message to the user and returns once it has been dismissed.
using WarningSink = std::function<void(const std::string& message)>;

// The window's query: QueryStation with the credentials of company, user and password, rendered
// as the report text. Every failure is reported through `warn`, exactly once, and then yields the
// empty text; nothing is thrown. `feed` is the feed module's functions (or the linked client's).
std::string GetCurrentValues(const FeedFunctions& feed, const std::string& company, const std::string& user,
                             const std::string& password, const std::string& imei, const QueryOptions& options,
                             const WarningSink& warn);

// The same with the functions that `load` gives, called once a query is asked for: a module that
// cannot be loaded is a failure of the query, told through `warn` like any other.
using FeedFunctionsLoader = std::function<const FeedFunctions&()>;
std::string GetCurrentValues(const FeedFunctionsLoader& load, const std::string& company, const std::string& user,
                             const std::string& password, const std::string& imei, const QueryOptions& options,
                             const WarningSink& warn);

}  // namespace omba::app
