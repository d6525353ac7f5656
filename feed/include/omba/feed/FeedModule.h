#pragma once

#include "omba/feed/GetCurrentValues.h"

namespace omba {

// The signature of GetCurrentValues, as the feed module hands it out.
using GetCurrentValuesFunction = std::string(const std::string& company, const std::string& user,
                                             const std::string& password, const std::string& imei,
                                             const QueryOptions& options);

// The signature of QueryStation with a user's password, as the feed module hands it out.
using QueryStationFunction = QueryOutcome(const std::string& company, const std::string& user,
                                          const std::string& password, const std::string& imei,
                                          const QueryOptions& options);

// The names of the module's entry points: C functions that take nothing and return a pointer to
// GetCurrentValues (the window's) and to QueryStation (the command line's).
inline constexpr char kFeedModuleEntry[] = "ombatelvoraxml_feed_entry";
inline constexpr char kFeedModuleQueryEntry[] = "ombatelvoraxml_feed_query_entry";

}  // namespace omba
