#pragma once

#include "omba/feed/GetCurrentValues.h"
#include "omba/feed/StationSnapshot.h"

#include <string>

namespace omba::exporter {

// The Content-Type of the Prometheus text exposition format.
inline constexpr char kExpositionContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// The text exposition of one probe but its duration: omba_probe_success, then for a snapshot the
// station's metrics (info, inputs, outputs, counters, sample time and how many values could not
// be read as numbers), each kind's channels in the snapshot's order. The page is written straight
// from the snapshot, with the format's escaping, into a text of exactly its size (and room for
// the duration); nothing else is held beside it.
std::string RenderProbe(const QueryOutcome& outcome);

// Ends a page of RenderProbe with omba_probe_duration_seconds: the last thing measured, so that
// the duration covers the rendering.
void AppendProbeDuration(std::string& page, double durationSeconds);

// RenderProbe and AppendProbeDuration together.
std::string RenderProbe(const QueryOutcome& outcome, double durationSeconds);

}  // namespace omba::exporter
