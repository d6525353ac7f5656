#include "ProbeMetrics.h"

#include "ExpositionText.h"
#include "ParseNumber.h"
#include "SampleTime.h"

#include <optional>
#include <string_view>
#include <vector>

namespace omba::exporter {
namespace {

// Room kept at the end of a page for its duration's family.
constexpr std::size_t kDurationRoom = 160;

constexpr char kDurationName[] = "omba_probe_duration_seconds";
constexpr char kDurationHelp[] = "How long the probe took.";

// The page, written once into a counter of its size and once into its text.
template <class Out>
class PageWriter {
public:
    explicit PageWriter(Out& out) : out_(out) {}

    void Write(const QueryOutcome& outcome) {
        Family("omba_probe_success", "Whether the feed gave the station's current values.");
        Sample("omba_probe_success", {}, outcome.snapshot ? 1 : 0);
        if (outcome.snapshot) WriteStation(*outcome.snapshot);
    }

private:
    struct Label {
        std::string_view name;
        std::string_view value;
    };

    void WriteStation(const StationSnapshot& snapshot) {
        Family("omba_station_info", "The station's plant and sample time as the feed wrote them.");
        Sample("omba_station_info", {{"plant", snapshot.plantLabel}, {"sampled", snapshot.sampled}}, 1);

        WriteKind(snapshot.analogInputs, "omba_analog_input", "An analog input's value, in its unit.", true, false);
        WriteKind(snapshot.digitalInputs, "omba_digital_input", "A digital input's state.", false, false);
        WriteKind(snapshot.digitalOutputs, "omba_digital_output", "A digital output's state.", false, false);
        WriteKind(snapshot.counters, "omba_counter", "A counter's value, in its unit; stations can reset it.", true, false);
        WriteKind(snapshot.counters, "omba_counter_partial",
                  "A counter's partial count, in its unit; stations reset it.", true, true);

        if (const auto sampled = ParseSampleTime(snapshot.sampled)) {
            Family("omba_sample_timestamp_seconds", "When the station sampled its values, in seconds since the epoch.");
            Sample("omba_sample_timestamp_seconds", {}, static_cast<double>(*sampled));
        }
        Family("omba_probe_unparsed_values", "Values of this probe that were not numbers.");
        Sample("omba_probe_unparsed_values", {}, static_cast<double>(unparsed_));
    }

    // Labels may repeat or be empty: the place within the kind, from 1, tells channels apart.
    void WriteKind(const std::vector<Channel>& channels, const char* name, const char* help, bool withUnit,
                   bool partial) {
        Family(name, help);
        char place[24];
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const Channel& channel = channels[i];
            const std::optional<double> number = ParseNumber(partial ? channel.partial : channel.value);
            if (!number) {
                ++unparsed_;
                continue;
            }
            const std::string_view index = FormatPlace(place, i + 1);
            if (withUnit) {
                Sample(name, {{"index", index}, {"label", channel.label}, {"unit", channel.unit}}, *number);
            } else {
                Sample(name, {{"index", index}, {"label", channel.label}}, *number);
            }
        }
    }

    void Family(std::string_view name, std::string_view help) {
        out_.Append("# HELP ");
        out_.Append(name);
        out_.Append(" ");
        out_.AppendHelp(help);
        out_.Append("\n# TYPE ");
        out_.Append(name);
        out_.Append(" gauge\n");
    }

    void Sample(std::string_view name, std::initializer_list<Label> labels, double value) {
        out_.Append(name);
        if (labels.size() != 0) {
            char separator = '{';
            for (const Label& label : labels) {
                out_.Append(std::string_view(&separator, 1));
                out_.Append(label.name);
                out_.Append("=\"");
                out_.AppendLabelValue(label.value);
                out_.Append("\"");
                separator = ',';
            }
            out_.Append("}");
        }
        out_.Append(" ");
        char number[kMaxSampleValueChars];
        out_.Append(FormatSampleValue(number, value));
        out_.Append("\n");
    }

    Out& out_;
    std::size_t unparsed_ = 0;
};

}  // namespace

std::string RenderProbe(const QueryOutcome& outcome) {
    ExpositionCounter counter;
    PageWriter<ExpositionCounter>(counter).Write(outcome);
    ExpositionText text(counter.size() + kDurationRoom);
    PageWriter<ExpositionText>(text).Write(outcome);
    return text.Take();
}

void AppendProbeDuration(std::string& page, double durationSeconds) {
    ExpositionText text(std::move(page));
    text.Append("# HELP ");
    text.Append(kDurationName);
    text.Append(" ");
    text.AppendHelp(kDurationHelp);
    text.Append("\n# TYPE ");
    text.Append(kDurationName);
    text.Append(" gauge\n");
    text.Append(kDurationName);
    text.Append(" ");
    char number[kMaxSampleValueChars];
    text.Append(FormatSampleValue(number, durationSeconds));
    text.Append("\n");
    page = text.Take();
}

std::string RenderProbe(const QueryOutcome& outcome, double durationSeconds) {
    std::string page = RenderProbe(outcome);
    AppendProbeDuration(page, durationSeconds);
    return page;
}

}  // namespace omba::exporter
