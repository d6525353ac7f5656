/*
 * Writes the metrics page of one probe as a walk through an ordered list of parts, with a cursor
 * that remembers where the walk stands. The same templated walk serves a counter, which only adds
 * up sizes, and a text, which holds the page. Next advances it by about one piece a call, while
 * Gather runs it twice, first to count and then to write. The duration stands outside the walk,
 * because its value is known only when `finish_` is called, and that call also marks the probe as
 * finished.
 */
#include "ProbeMetrics.h"

#include "ExporterMetrics.h"
#include "ExpositionText.h"
#include "ParseNumber.h"
#include "SampleTime.h"

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace omba::exporter {
namespace {

using Part = ProbePage::Part;

// Room for the duration's family at the end of a gathered page.
constexpr std::size_t kDurationRoom = 160;

// Holds views only: the texts behind them must live until Sample returns.
struct Label {
    std::string_view name;
    std::string_view value;
};

struct FamilyText {
    std::string_view name;
    std::string_view help;
};

constexpr FamilyText kSuccess{"omba_probe_success", "Whether the feed gave the station's current values (1) or not (0)."};
constexpr FamilyText kFailure{"omba_probe_failure",
                              "Why the probe failed, by the reason that /metrics counts (1 on a failed probe)."};
constexpr FamilyText kFeedStatus{"omba_probe_feed_status_code",
                                 "The HTTP status of the feed's answer, 0 when none came."};
constexpr FamilyText kInfo{"omba_station_info", "The station's plant (Impianto, its first attribute)."};
constexpr FamilyText kSampleTime{"omba_sample_timestamp_seconds",
                                 "When the station sampled its values (Impianto, its Campionamento), in seconds since "
                                 "the epoch."};
constexpr FamilyText kUnparsed{"omba_probe_unparsed_values",
                               "Values of this probe that were not numbers, and the sample time when it gave no timestamp."};
constexpr FamilyText kDuration{"omba_probe_duration_seconds", "How long the probe took."};

// Comes once for each metric name on a page, before its samples. Every metric of the page is
// declared a gauge.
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

// Without labels the name is followed by the value at once; with them the separator starts as the
// opening brace and turns into a comma, as in name{index="1",name="x"} 5.
template <class Out>
void Sample(Out& out, std::string_view name, std::initializer_list<Label> labels, double value) {
    out.Append(name);
    if (labels.size() != 0) {
        char separator = '{';
        for (const Label& label : labels) {
            out.Append(std::string_view(&separator, 1));
            out.Append(label.name);
            out.Append("=\"");
            // The cut comes before the escaping, so the limit holds for the value itself and an
            // escape sequence is never split.
            out.AppendLabelValue(CutLabelValue(label.value));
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

// Relies on the order of the enum being the order of the page: a part added there is reached by
// this step alone.
Part After(Part part) {
    return static_cast<Part>(static_cast<int>(part) + 1);
}

// Names may repeat or be empty: the place within the kind, from 1, tells channels apart. A value
// that is not a number is left out and counted.
template <class Out>
void WriteChannel(Out& out, ChannelKind kind, const MetricFamily& family, const Channel& channel, std::size_t place,
                  std::size_t& unparsed) {
    const std::optional<double> number =
        ParseNumber(family.field == layout::Field::Partial ? channel.partial : channel.value);
    // Called once per family, so a channel whose kind has two families can be counted twice.
    if (!number) {
        ++unparsed;
        return;
    }
    char text[24];
    // The index is the channel's place in the snapshot, not among the samples written: when the
    // second of three channels is left out, the others keep 1 and 3.
    const std::string_view index = FormatPlace(text, place + 1);
    if (HasUnit(kind)) {
        Sample(out, family.name, {{"index", index}, {"name", channel.label}, {"unit", channel.unit}}, *number);
    } else {
        Sample(out, family.name, {{"index", index}, {"name", channel.label}}, *number);
    }
}

// The page's text as it grows, for the size of a piece.
std::size_t SizeOf(const ExpositionCounter& out) { return out.size(); }
std::size_t SizeOf(const ExpositionText& out) { return out.size(); }

}  // namespace

// `outcome_` points into the page itself, so a copied page would refer to the outcome of the
// first; copying is deleted.
ProbePage::ProbePage(QueryOutcome outcome, std::function<double()> finish)
    : owned_(std::move(outcome)), outcome_(&owned_), finish_(std::move(finish)) {}

ProbePage::ProbePage(const QueryOutcome& outcome, double durationSeconds)
    : outcome_(&outcome), finish_([durationSeconds] { return durationSeconds; }) {}

// Part::End means that WriteDuration has already called `finish_`; in any other state the call is
// made here. It must not throw, since an exception leaving a destructor ends the process.
ProbePage::~ProbePage() {
    if (cursor_.part != Part::End && finish_) finish_();
}

template <class Out>
void ProbePage::WriteUntil(Out& out, Cursor& cursor, std::size_t bytes, Part last) const {
    const StationSnapshot* snapshot = outcome_->snapshot ? &*outcome_->snapshot : nullptr;
    // The size is tested only between whole parts or samples, so no line is split between pieces
    // and a piece may run somewhat past `bytes`. The part `last` is not written.
    while (cursor.part != last && SizeOf(out) < bytes) {
        switch (cursor.part) {
            case Part::Success:
                Family(out, kSuccess);
                Sample(out, kSuccess.name, {}, snapshot != nullptr ? 1 : 0);
                break;
            case Part::Failure:
                if (outcome_->failure) {
                    Family(out, kFailure);
                    Sample(out, kFailure.name, {{"reason", OutcomeName(OutcomeOf(*outcome_))}}, 1);
                }
                break;
            case Part::FeedStatus:
                Family(out, kFeedStatus);
                Sample(out, kFeedStatus.name, {}, outcome_->failure ? outcome_->failure->status : 200);
                // A failed probe has nothing more than its duration.
                cursor.part = snapshot != nullptr ? Part::Info : Part::Duration;
                // Skips the step at the end of the loop, which would move on from the part just
                // chosen.
                continue;
            case Part::Info:
                Family(out, kInfo);
                Sample(out, kInfo.name, {{"plant", snapshot->plantLabel}}, 1);
                break;
            case Part::SampleTime:
                if (const auto sampled = ParseSampleTime(snapshot->sampled)) {
                    Family(out, kSampleTime);
                    Sample(out, kSampleTime.name, {}, static_cast<double>(*sampled));
                } else {
                    ++cursor.unparsed;  // a sample time that gives no timestamp
                }
                break;
            // Must follow Channels and SampleTime, which add to the count: two unreadable channel
            // values and an unusable sample time give 3.
            case Part::Unparsed:
                Family(out, kUnparsed);
                Sample(out, kUnparsed.name, {}, static_cast<double>(cursor.unparsed));
                break;
            case Part::Channels: {
                // Leaves the switch, not the loop, so the step below it moves on to SampleTime.
                if (cursor.kind == kChannelKindCount) break;  // every kind's families are written
                const ChannelKind kind = kChannelKinds[cursor.kind];
                const std::span<const MetricFamily> families = MetricFamiliesOf(kind);
                // Read before the family count is compared, so each kind needs at least one family
                // in its row.
                const MetricFamily& family = families[cursor.family];
                const std::vector<Channel>& channels = snapshot->channels(kind);
                // `headed` survives a full piece. If the piece fills after two of three channels,
                // the cursor keeps place 2, and the next call writes the third without a second
                // heading. A kind with no channels still gets its headings.
                if (!cursor.headed) Family(out, FamilyText{family.name, family.help});
                cursor.headed = true;
                const std::size_t count = channels.size();
                while (cursor.place < count && SizeOf(out) < bytes) {
                    WriteChannel(out, kind, family, channels[cursor.place], cursor.place, cursor.unparsed);
                    ++cursor.place;
                }
                if (cursor.place < count) return;  // the piece is full
                cursor.place = 0;
                cursor.headed = false;
                if (++cursor.family == families.size()) {
                    cursor.family = 0;
                    ++cursor.kind;
                }
                continue;  // the next family, or past the last kind
            }
            // A page already finished enters with End, which never equals `last`; this return is
            // what stops the loop then.
            case Part::Duration:
            case Part::End: return;
        }
        cursor.part = After(cursor.part);
    }
}

void ProbePage::WriteDuration(std::string& out) {
    ExpositionText text(std::move(out));
    Family(text, kDuration);
    // `finish_` runs before this sample is written but after everything else, so the time measured
    // covers the rest of the page.
    Sample(text, kDuration.name, {}, finish_());
    out = text.Take();
    cursor_.part = Part::End;
}

// The call that returns false may still have appended the last piece, so `out` must be used before
// the caller stops. A call after that appends nothing.
bool ProbePage::Next(std::string& out) {
    if (cursor_.part == Part::End) return false;
    if (cursor_.part != Part::Duration) {
        ExpositionText text(std::move(out));
        // The bound counts from what `out` already holds: with 1000 bytes in it, the piece ends
        // near 66536.
        WriteUntil(text, cursor_, text.size() + kPieceBytes, Part::Duration);
        out = text.Take();
        if (cursor_.part != Part::Duration) return true;
    }
    WriteDuration(out);
    return false;
}

// The count runs on a copy of the cursor, so the second pass starts from the same place, which
// after calls of Next is the middle of the page. `finish_` is not called while counting.
std::string ProbePage::Gather() {
    Cursor counting = cursor_;
    ExpositionCounter counter;
    WriteUntil(counter, counting, static_cast<std::size_t>(-1), Part::Duration);
    std::string page;
    // The duration's family takes 130 bytes besides its value, so the extra 160 leave 30 for the
    // number and the text need not grow.
    page.reserve(counter.size() + kDurationRoom);
    ExpositionText text(std::move(page));
    WriteUntil(text, cursor_, static_cast<std::size_t>(-1), Part::Duration);
    page = text.Take();
    if (cursor_.part == Part::Duration) WriteDuration(page);
    return page;
}

std::string RenderProbe(const QueryOutcome& outcome, double durationSeconds) {
    // The page only borrows `outcome`, which is enough as it is gone when this statement ends.
    return ProbePage(outcome, durationSeconds).Gather();
}

}  // namespace omba::exporter
