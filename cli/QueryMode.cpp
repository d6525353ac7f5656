#include "FeedModuleLoader.h"
#include "Modes.h"
#include "Output.h"
#include "PasswordLine.h"
#include "RenderResult.h"
#include "omba/feed/GetCurrentValues.h"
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
    const QueryOutcome outcome = LoadQueryStation()(request.company, request.user, password, request.imei, options);
    if (!outcome.snapshot) {
        WriteDiagnostic(outcome.failure->warning);
        return 1;
    }
    WriteRenderedResult(*outcome.snapshot, format, request.imei);
    return 0;
}

}  // namespace omba::cli
