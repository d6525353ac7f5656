#pragma once

#include "CommandLine.h"

namespace omba::cli {

// Each mode writes its result to standard output and returns the exit status: 0 when it is
// written, 1 after a warning on standard error. Failures may also leave as exceptions, which
// RunReportingFailures turns into the warning.
int RunQuery(const QueryRequest& request, Format format);
int RunCompose(const std::string& file, Format format);
// Three lines: where the settings file is and whether it was read, the feed address a query
// would use and where it came from, and whether a password preset is in force.
int RunShowSettings(const std::optional<std::string>& feed);

}  // namespace omba::cli
