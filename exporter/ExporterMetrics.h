#pragma once

#include "omba/feed/GetCurrentValues.h"

#include <prometheus/counter.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <array>
#include <memory>
#include <string>

namespace omba::exporter {

// The exporter's own metrics: probes by outcome and their durations, for /metrics. Safe to use
// from several threads at once: prometheus-cpp's counters and histograms update atomically and
// its registry locks its own collection.
class ExporterMetrics {
public:
    ExporterMetrics();

    // Counts one probe with its outcome and duration.
    void CountProbe(const QueryOutcome& outcome, double durationSeconds);
    // Counts one probe that was not run: too many were admitted, or its deadline came first.
    void CountBusy(double durationSeconds);

    // The text exposition of these metrics and of the process metrics of this moment.
    std::string Render() const;

private:
    std::shared_ptr<prometheus::Registry> registry_;
    std::array<prometheus::Counter*, 8> byOutcome_{};  // success, each QueryFailure::Kind, busy
    prometheus::Histogram* durations_ = nullptr;
};

// The outcome label of a probe: success, refused, bad_request, other_status, transport, document
// or local.
const char* OutcomeLabel(const QueryOutcome& outcome);
// The outcome label of a probe that was not run: busy.
const char* BusyLabel();

}  // namespace omba::exporter
