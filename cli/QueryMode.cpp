#include "Modes.h"
#include "Output.h"
#include "PasswordLine.h"
#include "RenderResult.h"
#include "omba/feed/FeedModuleLoader.h"
#include "omba/feed/Query.h"
#include "omba/feed/Warnings.h"
#include "omba/settings/Settings.h"

#include <unistd.h>

#include <iostream>

namespace omba::cli {

int RunQuery(const QueryRequest& request, Format format) {
    const Settings settings = LoadSettings(std::cerr);
    std::string password;
    if (request.passwordFromStdin) {
        password = ReadPasswordLine(STDIN_FILENO, request.user);
    } else if (settings.passwordPreset) {
        password = *settings.passwordPreset;
    }

    // A password's digest goes only to an address the user gave: the query ends here, before any digest.
    std::string problem;
    const std::optional<std::string> address = ChooseFeedAddress(settings, request.feed, password.empty(), problem);
    if (!address) {
        WriteDiagnostic(ErrorWarning(problem));
        return 1;
    }
    QueryOptions options;
    options.feedBaseAddress = *address;
    // Credentials that cannot be made (a digest's message over its limit) leave as a FeedError,
    // which RunReportingFailures tells. The query itself comes from the feed module, loaded now.
    const Credentials credentials = MakeCredentials(request.company, request.user, password);
    const QueryOutcome outcome = LoadFeedFunctions().queryStation(credentials, request.imei, options);
    const Outcome ended = OutcomeOf(outcome);
    if (ended == Outcome::Success) {
        WriteRenderedResult(*outcome.snapshot, format, request.imei);
    } else {
        WriteDiagnostic(outcome.failure->warning);
    }
    return ExitStatus(ended);
}

}  // namespace omba::cli
