#pragma once

#include "omba/feed/Outcome.h"

#include <prometheus/counter.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <array>
#include <cstdint>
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
    void CountProbe(Outcome outcome, double durationSeconds);

    // The text exposition of these metrics, of the log lines dropped so far and of the process
    // metrics of this moment.
    std::string Render(std::uint64_t droppedLogLines) const;

private:
    std::shared_ptr<prometheus::Registry> registry_;
    prometheus::Counter* probes_ = nullptr;
    std::array<prometheus::Counter*, kOutcomes.size()> failures_{};  // by outcome; none for success
    prometheus::Histogram* durations_ = nullptr;
};

}  // namespace omba::exporter
