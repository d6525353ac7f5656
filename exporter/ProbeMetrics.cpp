#include "ProbeMetrics.h"

#include "ExpositionText.h"
#include "ParseNumber.h"
#include "SampleTime.h"

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace omba::exporter {
namespace {

using Part = ProbePage::Part;

// Room for the duration's family at the end of a gathered page.
constexpr std::size_t kDurationRoom = 160;

struct Label {
    std::string_view name;
    std::string_view value;
};

struct FamilyText {
    const char* name;
    const char* help;
};

constexpr FamilyText kSuccess{"omba_probe_success", "Whether the feed gave the station's current values."};
constexpr FamilyText kInfo{"omba_station_info", "The station's plant and sample time as the feed wrote them."};
constexpr FamilyText kAnalog{"omba_analog_input", "An analog input's value, in its unit."};
constexpr FamilyText kDigitalIn{"omba_digital_input", "A digital input's state."};
constexpr FamilyText kDigitalOut{"omba_digital_output", "A digital output's state."};
constexpr FamilyText kCounter{"omba_counter", "A counter's value, in its unit; stations can reset it."};
constexpr FamilyText kPartial{"omba_counter_partial", "A counter's partial count, in its unit; stations reset it."};
constexpr FamilyText kSampleTime{"omba_sample_timestamp_seconds",
                                 "When the station sampled its values, in seconds since the epoch."};
constexpr FamilyText kUnparsed{"omba_probe_unparsed_values",
                               "Values of this probe that were not numbers, and the sample time when it gave no timestamp."};
constexpr FamilyText kDuration{"omba_probe_duration_seconds", "How long the probe took."};

template <class Out>
void Family(Out& out, const FamilyText& family) {
    out.Append("# HELP ");
    out.Append(family.name);
    out.Append(" ");
    out.AppendHelp(family.help);
    out.Append("\n# TYPE ");
    out.Append(family.name);
    out.Append(" gauge\n");
}

template <class Out>
void Sample(Out& out, std::string_view name, std::initializer_list<Label> labels, double value) {
    out.Append(name);
    if (labels.size() != 0) {
        char separator = '{';
        for (const Label& label : labels) {
            out.Append(std::string_view(&separator, 1));
            out.Append(label.name);
            out.Append("=\"");
            out.AppendLabelValue(label.value);
            out.Append("\"");
            separator = ',';
        }
        out.Append("}");
    }
    out.Append(" ");
    char number[kMaxSampleValueChars];
    out.Append(FormatSampleValue(number, value));
    out.Append("\n");
}

// A kind's channels, its family and which of a channel's fields it writes.
struct KindText {
    const FamilyText* family;
    const std::vector<Channel>* channels;
    bool withUnit;
    bool partial;
};

std::optional<KindText> KindOf(Part part, const StationSnapshot& snapshot) {
    switch (part) {
        case Part::AnalogInputs: return KindText{&kAnalog, &snapshot.analogInputs(), true, false};
        case Part::DigitalInputs: return KindText{&kDigitalIn, &snapshot.digitalInputs(), false, false};
        case Part::DigitalOutputs: return KindText{&kDigitalOut, &snapshot.digitalOutputs(), false, false};
        case Part::Counters: return KindText{&kCounter, &snapshot.counters(), true, false};
        case Part::Partials: return KindText{&kPartial, &snapshot.counters(), true, true};
        default: return std::nullopt;
    }
}

Part After(Part part) {
    return static_cast<Part>(static_cast<int>(part) + 1);
}

// Labels may repeat or be empty: the place within the kind, from 1, tells channels apart. A value
// that is not a number is left out and counted.
template <class Out>
void WriteChannel(Out& out, const KindText& kind, std::size_t place, std::size_t& unparsed) {
    const Channel& channel = (*kind.channels)[place];
    const std::optional<double> number = ParseNumber(kind.partial ? channel.partial : channel.value);
    if (!number) {
        ++unparsed;
        return;
    }
    char text[24];
    const std::string_view index = FormatPlace(text, place + 1);
    if (kind.withUnit) {
        Sample(out, kind.family->name, {{"index", index}, {"label", channel.label}, {"unit", channel.unit}}, *number);
    } else {
        Sample(out, kind.family->name, {{"index", index}, {"label", channel.label}}, *number);
    }
}

// The page's text as it grows, for the size of a piece.
std::size_t SizeOf(const ExpositionCounter& out) { return out.size(); }
std::size_t SizeOf(const ExpositionText& out) { return out.size(); }

}  // namespace

ProbePage::ProbePage(QueryOutcome outcome, std::function<double()> finish)
    : owned_(std::move(outcome)), outcome_(&owned_), finish_(std::move(finish)) {}

ProbePage::ProbePage(const QueryOutcome& outcome, double durationSeconds)
    : outcome_(&outcome), finish_([durationSeconds] { return durationSeconds; }) {}

ProbePage::~ProbePage() {
    if (cursor_.part != Part::End && finish_) finish_();
}

template <class Out>
void ProbePage::WriteUntil(Out& out, Cursor& cursor, std::size_t bytes, Part last) const {
    const StationSnapshot* snapshot = outcome_->snapshot ? &*outcome_->snapshot : nullptr;
    while (cursor.part != last && SizeOf(out) < bytes) {
        switch (cursor.part) {
            case Part::Success:
                Family(out, kSuccess);
                Sample(out, kSuccess.name, {}, snapshot != nullptr ? 1 : 0);
                // A failed probe has nothing more than its duration.
                cursor.part = snapshot != nullptr ? Part::Info : Part::Duration;
                continue;
            case Part::Info:
                Family(out, kInfo);
                Sample(out, kInfo.name, {{"plant", snapshot->plantLabel}, {"sampled", snapshot->sampled}}, 1);
                break;
            case Part::SampleTime:
                if (const auto sampled = ParseSampleTime(snapshot->sampled)) {
                    Family(out, kSampleTime);
                    Sample(out, kSampleTime.name, {}, static_cast<double>(*sampled));
                } else {
                    ++cursor.unparsed;  // a sample time that gives no timestamp
                }
                break;
            case Part::Unparsed:
                Family(out, kUnparsed);
                Sample(out, kUnparsed.name, {}, static_cast<double>(cursor.unparsed));
                break;
            case Part::Duration:
            case Part::End: return;
            default: {
                const KindText kind = *KindOf(cursor.part, *snapshot);
                if (!cursor.headed) Family(out, *kind.family);
                cursor.headed = true;
                const std::size_t count = kind.channels->size();
                while (cursor.place < count && SizeOf(out) < bytes) WriteChannel(out, kind, cursor.place++, cursor.unparsed);
                if (cursor.place < count) return;  // the piece is full
                cursor.place = 0;
                cursor.headed = false;
                break;
            }
        }
        cursor.part = After(cursor.part);
    }
}

void ProbePage::WriteDuration(std::string& out) {
    ExpositionText text(std::move(out));
    Family(text, kDuration);
    Sample(text, kDuration.name, {}, finish_());
    out = text.Take();
    cursor_.part = Part::End;
}

bool ProbePage::Next(std::string& out) {
    if (cursor_.part == Part::End) return false;
    if (cursor_.part != Part::Duration) {
        ExpositionText text(std::move(out));
        WriteUntil(text, cursor_, text.size() + kPieceBytes, Part::Duration);
        out = text.Take();
        if (cursor_.part != Part::Duration) return true;
    }
    WriteDuration(out);
    return false;
}

std::string ProbePage::Gather() {
    Cursor counting = cursor_;
    ExpositionCounter counter;
    WriteUntil(counter, counting, static_cast<std::size_t>(-1), Part::Duration);
    std::string page;
    page.reserve(counter.size() + kDurationRoom);
    ExpositionText text(std::move(page));
    WriteUntil(text, cursor_, static_cast<std::size_t>(-1), Part::Duration);
    page = text.Take();
    if (cursor_.part == Part::Duration) WriteDuration(page);
    return page;
}

std::string RenderProbe(const QueryOutcome& outcome, double durationSeconds) {
    return ProbePage(outcome, durationSeconds).Gather();
}

}  // namespace omba::exporter
