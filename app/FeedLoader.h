#pragma once

#include "omba/feed/FeedModule.h"

namespace omba::app {

// GetCurrentValues from the feed module, which is loaded on the first call. When the module
// cannot be loaded, the query fails like any other: one warning through options.warn and the
// empty text.
std::string QueryCurrentValues(const std::string& company, const std::string& user, const std::string& password,
                               const std::string& imei, const QueryOptions& options);

}  // namespace omba::app
