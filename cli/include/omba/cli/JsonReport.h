#pragma once

#include "omba/feed/Snapshot.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace omba::cli {

// The snapshot as one JSON document and a newline:
//   {"imei": IMEI or null, "plant": {"label", "sampled"},
//    "analogInputs": [{"label", "value", "unit"}], "digitalInputs": [{"label", "value"}],
//    "digitalOutputs": [{"label", "value"}], "counters": [{"label", "value", "partial", "unit"}]}
// Every field is the feed's text as the report shows it.
std::string RenderJson(const StationSnapshot& snapshot, const std::optional<std::string>& imei);

// Where the JSON document goes, a piece at a time.
using JsonSink = std::function<void(std::string_view piece)>;

// RenderJson written to `sink` as it goes, in pieces of about 64 KiB, each value by
// nlohmann-json's serializer: the document is never held whole.
void WriteJson(const StationSnapshot& snapshot, const std::optional<std::string>& imei, const JsonSink& sink);

}  // namespace omba::cli
