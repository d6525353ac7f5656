#include "FeedLoader.h"

#include "omba/feed/FeedModuleLoader.h"

namespace omba::app {

std::string QueryCurrentValues(const std::string& company, const std::string& user, const std::string& password,
                               const std::string& imei, const QueryOptions& options, const WarningSink& warn) {
    return GetCurrentValues(LoadFeedFunctions, company, user, password, imei, options, warn);
}

}  // namespace omba::app
