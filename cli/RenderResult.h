#pragma once

#include "CommandLine.h"
#include "omba/feed/Snapshot.h"

#include <optional>
#include <string>

namespace omba::cli {

// The snapshot in the chosen format: the report (CR LF line ends) or the JSON document, whose
// "imei" is `imei`, or null when there is none.
std::string RenderResult(const StationSnapshot& snapshot, Format format, const std::optional<std::string>& imei);

// RenderResult written to standard output as it is rendered (see WriteResult), never held whole.
void WriteRenderedResult(const StationSnapshot& snapshot, Format format, const std::optional<std::string>& imei);

}  // namespace omba::cli
