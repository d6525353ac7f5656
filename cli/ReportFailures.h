#pragma once

#include <functional>

namespace omba::cli {

// Runs one mode of the program and returns its exit status. Whatever the mode throws ends as one
// warning on standard error, "Si è verificato un errore: " and a description (ErrorWarning), and
// exit status 1: a FeedError its description, an allocation failure "memoria insufficiente",
// any other standard exception its what().
int RunReportingFailures(const std::function<int()>& mode) noexcept;

}  // namespace omba::cli
