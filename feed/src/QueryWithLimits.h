#pragma once

#include "HttpExchange.h"
#include "omba/feed/GetCurrentValues.h"

namespace omba {

// QueryStation with every bound of the HTTP exchange given, not only the total time: the seam
// through which tests shorten them.
QueryOutcome QueryStationWithLimits(const Credentials& credentials, const std::string& imei, const QueryOptions& options,
                                    const HttpLimits& limits);

// QueryStation with every bound of the HTTP exchange given, not only the total time: the seam
// through which tests shorten them.
QueryOutcome QueryStationWithLimits(const std::string& company, const std::string& user, const std::string& password,
                                    const std::string& imei, const QueryOptions& options, const HttpLimits& limits);

// GetCurrentValues with every bound of the HTTP exchange given.
std::string GetCurrentValuesWithLimits(const std::string& company, const std::string& user, const std::string& password,
                                       const std::string& imei, const QueryOptions& options, const HttpLimits& limits);

}  // namespace omba
