#pragma once

#include "omba/feed/GetCurrentValues.h"
#include "omba/feed/StationSnapshot.h"

#include <string>

namespace omba::exporter {

// The Content-Type of the Prometheus text exposition format.
inline constexpr char kExpositionContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// The text exposition of one probe: omba_probe_success and omba_probe_duration_seconds, then for
// a snapshot the station's metrics (info, inputs, outputs, counters, sample time and how many
// values could not be read as numbers). Each call builds and serializes its own registry.
std::string RenderProbe(const QueryOutcome& outcome, double durationSeconds);

}  // namespace omba::exporter
