#include "CurrentValues.h"

#include "omba/feed/Warnings.h"

#include <exception>
#include <new>

namespace omba::app {

std::string GetCurrentValues(const FeedFunctions& feed, const std::string& company, const std::string& user,
                             const std::string& password, const std::string& imei, const QueryOptions& options,
                             const WarningSink& warn) {
    return GetCurrentValues([&feed]() -> const FeedFunctions& { return feed; }, company, user, password, imei, options,
                            warn);
}

std::string GetCurrentValues(const FeedFunctionsLoader& load, const std::string& company, const std::string& user,
                             const std::string& password, const std::string& imei, const QueryOptions& options,
                             const WarningSink& warn) {
    const auto say = [&warn](const std::string& warning) {
        if (warn) warn(warning);
    };
    // What the module (or its loader) throws is caught as a standard exception: a FeedError's
    // what() is its description.
    try {
        try {
            const FeedFunctions& feed = load();
            const Credentials credentials = feed.makeCredentials(company, user, password);
            QueryOutcome outcome = feed.queryStation(credentials, imei, options);
            if (OutcomeOf(outcome) == Outcome::Success) return feed.renderReport(*outcome.snapshot);
            say(outcome.failure->warning);
        } catch (const std::bad_alloc&) {
            say(OutOfMemoryWarning());
        } catch (const std::exception& error) {
            say(ErrorWarning(error.what()));
        }
    } catch (const std::bad_alloc&) {
        say(OutOfMemoryWarning());  // the warning itself found no memory
    }
    return {};
}

}  // namespace omba::app
