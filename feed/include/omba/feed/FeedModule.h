#pragma once

#include "omba/feed/Report.h"
#include "omba/feed/Query.h"
#include "omba/feed/Warnings.h"

namespace omba {

// What the feed module hands out: QueryStation, and what a caller that does not link the feed
// client needs around it (its credentials, the report). The warning of a failure the caller
// catches is ErrorWarning, which every caller links.
struct FeedFunctions {
    Credentials (*makeCredentials)(const std::string& company, const std::string& user, const std::string& password);
    QueryOutcome (*queryStation)(const Credentials& credentials, const std::string& imei, const QueryOptions& options);
    std::string (*renderReport)(const StationSnapshot& snapshot);
};

// The functions of the feed client linked into the caller: the table that the module hands out.
// Only a caller that links the feed client may call it.
inline const FeedFunctions& LinkedFeedFunctions() {
    static constexpr FeedFunctions functions{&MakeCredentials, &QueryStation, &RenderReport};
    return functions;
}

// The name of the module's one entry point: a C function that takes nothing and returns a
// pointer to the module's FeedFunctions.
inline constexpr char kFeedModuleEntry[] = "ombatelvoraxml_feed_entry";

}  // namespace omba
