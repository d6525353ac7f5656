#pragma once

#include "omba/feed/GetCurrentValues.h"

namespace omba {

// The signature of GetCurrentValues, as the feed module hands it out.
using GetCurrentValuesFunction = std::string(const std::string& company, const std::string& user,
                                             const std::string& password, const std::string& imei,
                                             const QueryOptions& options);

// The name of the module's one entry point: a C function that takes nothing and returns a
// pointer to GetCurrentValues.
inline constexpr char kFeedModuleEntry[] = "ombatelvoraxml_feed_entry";

}  // namespace omba
