/*
 * Keeps the probe metrics in a prometheus-cpp registry and renders them as text. The constructor
 * registers every family once and keeps pointers to the counters and the histogram, which
 * CountProbe updates directly. Render joins a snapshot of the registry with values gathered only
 * at that moment.
 */
#include "ExporterMetrics.h"

#include "ProcessMetrics.h"
#include "omba/ProjectInfo.h"

#include <prometheus/gauge.h>

#include <prometheus/text_serializer.h>

namespace omba::exporter {
namespace {

// The outcome's value serves as the index into failures_, which has kOutcomes.size() places, so
// the values must stay below that count.
constexpr std::size_t PlaceOf(Outcome outcome) {
    return static_cast<std::size_t>(outcome);
}

}  // namespace

ExporterMetrics::ExporterMetrics() : registry_(std::make_shared<prometheus::Registry>()) {
    // The registry owns what is registered; the raw pointers kept here are valid as long as
    // registry_ lives.
    probes_ = &prometheus::BuildCounter()
                   .Name("omba_exporter_probes_total")
                   .Help("Probes answered, whatever their outcome.")
                   .Register(*registry_)
                   .Add({});
    auto& failures = prometheus::BuildCounter()
                         .Name("omba_exporter_probe_failures_total")
                         .Help("Probes that failed, by reason.")
                         .Register(*registry_);
    // Every reason is there from the start, at zero, so that rates and alerts see it.
    for (const Outcome outcome : kOutcomes) {
        // The place for Success stays null, which is why CountProbe tests the outcome before it
        // increments.
        if (outcome != Outcome::Success) {
            failures_[PlaceOf(outcome)] = &failures.Add({{"reason", std::string(OutcomeName(outcome))}});
        }
    }
    prometheus::BuildGauge()
        .Name("omba_exporter_build_info")
        .Help("The exporter's version, as a label; always 1.")
        .Register(*registry_)
        .Add({{"version", kVersion}})
        .Set(1);
    // Boundaries are upper limits in seconds and must ascend: a probe of 0.3 s falls in the 0.5
    // bucket, and one beyond 60 s only in the implicit +Inf bucket.
    durations_ = &prometheus::BuildHistogram()
                      .Name("omba_exporter_probe_duration_seconds")
                      .Help("How long probes took, feed exchange included.")
                      .Register(*registry_)
                      .Add({}, prometheus::Histogram::BucketBoundaries{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1,
                                                                       2.5, 5, 10, 30, 60});
}

void ExporterMetrics::CountProbe(Outcome outcome, double durationSeconds) {
    // The three updates are separate, so a page rendered in between can show a probe whose failure
    // or duration is not yet counted.
    probes_->Increment();
    if (outcome != Outcome::Success) failures_[PlaceOf(outcome)]->Increment();
    durations_->Observe(durationSeconds);
}

std::string ExporterMetrics::Render(std::uint64_t droppedLogLines) const {
    // Collect returns copies, so the families appended below never enter the registry and cannot
    // pile up from one call to the next.
    std::vector<prometheus::MetricFamily> families = registry_->Collect();
    prometheus::ClientMetric dropped;
    dropped.counter.value = static_cast<double>(droppedLogLines);
    families.push_back({"omba_exporter_log_lines_dropped_total",
                        "Log lines dropped because standard error took them too slowly.",
                        prometheus::MetricType::Counter,
                        {dropped}});
    for (prometheus::MetricFamily& family : CollectProcessMetrics()) families.push_back(std::move(family));
    return prometheus::TextSerializer().Serialize(families);
}

}  // namespace omba::exporter
