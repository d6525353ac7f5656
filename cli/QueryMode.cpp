#include "Modes.h"
#include "Output.h"
#include "PasswordLine.h"
#include "RenderResult.h"
#include "omba/feed/GetCurrentValues.h"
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

    QueryOptions options;
    options.feedBaseAddress = request.feed.value_or(settings.feedBaseAddress);
    const QueryOutcome outcome = QueryStation(request.company, request.user, password, request.imei, options);
    if (!outcome.snapshot) {
        WriteDiagnostic(outcome.failure->warning);
        return 1;
    }
    WriteResult(RenderResult(*outcome.snapshot, format, request.imei));
    return 0;
}

}  // namespace omba::cli
