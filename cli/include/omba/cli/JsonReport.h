#pragma once

#include "omba/feed/StationSnapshot.h"

#include <optional>
#include <string>

namespace omba::cli {

// The snapshot as one JSON document and a newline:
//   {"imei": IMEI or null, "plant": {"label", "sampled"},
//    "analogInputs": [{"label", "value", "unit"}], "digitalInputs": [{"label", "value"}],
//    "digitalOutputs": [{"label", "value"}], "counters": [{"label", "value", "partial", "unit"}]}
// Every field is the feed's text as the report shows it.
std::string RenderJson(const StationSnapshot& snapshot, const std::optional<std::string>& imei);

}  // namespace omba::cli
