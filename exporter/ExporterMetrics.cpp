#include "ExporterMetrics.h"

#include "ProcessMetrics.h"
#include "omba/ProjectInfo.h"

#include <prometheus/gauge.h>
#include <iterator>

#include <prometheus/text_serializer.h>

namespace omba::exporter {
namespace {

std::size_t OutcomePlace(const QueryOutcome& outcome) {
    if (outcome.snapshot || !outcome.failure) return 0;
    switch (outcome.failure->kind) {
        case QueryFailure::Kind::Refused: return 1;
        case QueryFailure::Kind::BadRequest: return 2;
        case QueryFailure::Kind::OtherStatus: return 3;
        case QueryFailure::Kind::Transport: return 4;
        case QueryFailure::Kind::Document: return 5;
        case QueryFailure::Kind::Local: return 6;
        case QueryFailure::Kind::Busy: return 7;
    }
    return 6;
}

}  // namespace

const char* OutcomeLabel(const QueryOutcome& outcome) {
    return kOutcomeLabels[OutcomePlace(outcome)];
}

ExporterMetrics::ExporterMetrics() : registry_(std::make_shared<prometheus::Registry>()) {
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
    for (std::size_t i = 1; i < std::size(kOutcomeLabels); ++i) failures_[i] = &failures.Add({{"reason", kOutcomeLabels[i]}});
    prometheus::BuildGauge()
        .Name("omba_exporter_build_info")
        .Help("The exporter's version, as a label; always 1.")
        .Register(*registry_)
        .Add({{"version", kVersion}})
        .Set(1);
    durations_ = &prometheus::BuildHistogram()
                      .Name("omba_exporter_probe_duration_seconds")
                      .Help("How long probes took, feed exchange included.")
                      .Register(*registry_)
                      .Add({}, prometheus::Histogram::BucketBoundaries{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1,
                                                                       2.5, 5, 10, 30, 60});
}

void ExporterMetrics::CountProbe(std::string_view outcome, double durationSeconds) {
    probes_->Increment();
    std::size_t place = 1;
    while (place < std::size(kOutcomeLabels) && kOutcomeLabels[place] != outcome) ++place;
    if (place < std::size(kOutcomeLabels)) failures_[place]->Increment();
    durations_->Observe(durationSeconds);
}

std::string ExporterMetrics::Render(std::uint64_t droppedLogLines) const {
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
