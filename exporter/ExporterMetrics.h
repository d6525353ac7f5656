#pragma once

#include "omba/feed/GetCurrentValues.h"

#include <prometheus/counter.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <memory>
#include <string>

namespace omba::exporter {

// The exporter's own metrics: probes by outcome and their durations, for /metrics. Safe to use
// from several threads at once: prometheus-cpp's counters and histograms update atomically and
// its registry locks its own collection.
class ExporterMetrics {
public:
    ExporterMetrics();

    // Counts one probe with its outcome (one of kOutcomeLabels) and duration.
    void CountProbe(std::string_view outcome, double durationSeconds);

    // The text exposition of these metrics, of the log lines dropped so far and of the process
    // metrics of this moment.
    std::string Render(std::uint64_t droppedLogLines) const;

private:
    std::shared_ptr<prometheus::Registry> registry_;
    prometheus::Counter* probes_ = nullptr;
    std::array<prometheus::Counter*, 8> failures_{};  // by place in kOutcomeLabels; none for success
    prometheus::Histogram* durations_ = nullptr;
};

// Every outcome a probe can have, as /metrics and the log name them.
inline constexpr const char* kOutcomeLabels[] = {"success",   "refused",  "bad_request", "other_status",
                                                 "transport", "document", "local",       "busy"};

// The outcome label of a probe: one of kOutcomeLabels.
const char* OutcomeLabel(const QueryOutcome& outcome);

}  // namespace omba::exporter
