#pragma once

#include "CurrentValues.h"

namespace omba::app {

// GetCurrentValues with the feed module's functions; the module is loaded on the first call.
// When it cannot be loaded, the query fails like any other: one warning through `warn` and the
// empty text.
std::string QueryCurrentValues(const std::string& company, const std::string& user, const std::string& password,
                               const std::string& imei, const QueryOptions& options, const WarningSink& warn);

}  // namespace omba::app
