#include "ProbeMetrics.h"

#include "ParseNumber.h"
#include "SampleTime.h"

#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace omba::exporter {
namespace {

using GaugeFamily = prometheus::Family<prometheus::Gauge>;

GaugeFamily& Gauges(prometheus::Registry& registry, const char* name, const char* help) {
    return prometheus::BuildGauge().Name(name).Help(help).Register(registry);
}

void Set(GaugeFamily& family, const prometheus::Labels& labels, double value) {
    family.Add(labels).Set(value);
}

// The station's metrics. A value that is not a number is left out and counted.
class SnapshotWriter {
public:
    explicit SnapshotWriter(prometheus::Registry& registry) : registry_(registry) {}

    void Write(const StationSnapshot& snapshot) {
        Set(Gauges(registry_, "omba_station_info", "The station's plant and sample time as the feed wrote them."),
            {{"plant", std::string(snapshot.plantLabel)}, {"sampled", std::string(snapshot.sampled)}}, 1);

        WriteKind(snapshot.analogInputs(), "omba_analog_input", "An analog input's value, in its unit.", true);
        WriteKind(snapshot.digitalInputs(), "omba_digital_input", "A digital input's state.", false);
        WriteKind(snapshot.digitalOutputs(), "omba_digital_output", "A digital output's state.", false);
        WriteKind(snapshot.counters(), "omba_counter", "A counter's value, in its unit; stations can reset it.", true);

        GaugeFamily& partials =
            Gauges(registry_, "omba_counter_partial", "A counter's partial count, in its unit; stations reset it.");
        for (std::size_t i = 0; i < snapshot.counters().size(); ++i) {
            const Channel& channel = snapshot.counters()[i];
            Put(partials, Labels(i, channel, true), channel.partial);
        }

        if (const auto sampled = ParseSampleTime(snapshot.sampled)) {
            Set(Gauges(registry_, "omba_sample_timestamp_seconds",
                       "When the station sampled its values, in seconds since the epoch."),
                {}, static_cast<double>(*sampled));
        } else {
            ++unparsed_;
        }
        Set(Gauges(registry_, "omba_probe_unparsed_values",
                   "Values of this probe that were not numbers, and the sample time when it gave no timestamp."),
            {},
            static_cast<double>(unparsed_));
    }

private:
    static prometheus::Labels Labels(std::size_t place, const Channel& channel, bool withUnit) {
        // Labels may repeat or be empty: the place within the kind, from 1, tells channels apart.
        prometheus::Labels labels{{"index", std::to_string(place + 1)}, {"label", std::string(channel.label)}};
        if (withUnit) labels.emplace("unit", std::string(channel.unit));
        return labels;
    }

    void Put(GaugeFamily& family, const prometheus::Labels& labels, std::string_view value) {
        if (const std::optional<double> number = ParseNumber(value)) {
            Set(family, labels, *number);
        } else {
            ++unparsed_;
        }
    }

    void WriteKind(const std::vector<Channel>& channels, const char* name, const char* help, bool withUnit) {
        GaugeFamily& family = Gauges(registry_, name, help);
        for (std::size_t i = 0; i < channels.size(); ++i) Put(family, Labels(i, channels[i], withUnit), channels[i].value);
    }

    prometheus::Registry& registry_;
    std::size_t unparsed_ = 0;
};

// The place a series' "index" label gives, 0 for a series without one.
unsigned long PlaceOf(const prometheus::ClientMetric& metric) {
    for (const prometheus::ClientMetric::Label& label : metric.label) {
        if (label.name == "index") return std::stoul(label.value);
    }
    return 0;
}

}  // namespace

std::string RenderProbe(const QueryOutcome& outcome, double durationSeconds) {
    prometheus::Registry registry;
    Set(Gauges(registry, "omba_probe_success", "Whether the feed gave the station's current values."), {},
        outcome.snapshot ? 1 : 0);
    Set(Gauges(registry, "omba_probe_duration_seconds", "How long the probe took."), {}, durationSeconds);
    if (outcome.snapshot) SnapshotWriter(registry).Write(*outcome.snapshot);
    std::vector<prometheus::MetricFamily> families = registry.Collect();
    // The registry keeps series in no particular order: write each kind's channels as the feed did.
    for (prometheus::MetricFamily& family : families) {
        std::stable_sort(family.metric.begin(), family.metric.end(),
                         [](const auto& a, const auto& b) { return PlaceOf(a) < PlaceOf(b); });
    }
    return prometheus::TextSerializer().Serialize(families);
}

}  // namespace omba::exporter
