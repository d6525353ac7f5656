#pragma once

#include "omba/feed/Query.h"
#include "omba/feed/Snapshot.h"

#include <cstddef>
#include <functional>
#include <string>

namespace omba::exporter {

// The Content-Type of the Prometheus text exposition format.
inline constexpr char kExpositionContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// The text exposition of one probe, written a piece at a time straight from its outcome:
// omba_probe_success, then for a snapshot the station's metrics (info, inputs, outputs, counters,
// sample time and how many values could not be read as numbers), each kind's channels in the
// snapshot's order, and last omba_probe_duration_seconds, whose value `finish` gives when the
// page reaches it, so that the duration covers the rendering. The page is never held whole
// unless the caller gathers it.
class ProbePage {
public:
    // About this many bytes a piece.
    static constexpr std::size_t kPieceBytes = 64 * 1024;

    // A page that holds its outcome until it is dropped.
    ProbePage(QueryOutcome outcome, std::function<double()> finish);
    // A page of an outcome that the caller keeps for as long as the page lives.
    ProbePage(const QueryOutcome& outcome, double durationSeconds);
    // A page dropped before its end (its reader gone) still has its probe finished.
    virtual ~ProbePage();
    ProbePage(const ProbePage&) = delete;
    ProbePage& operator=(const ProbePage&) = delete;

    // Appends the next piece to `out`; false once the page has been written whole.
    bool Next(std::string& out);

    // The rest of the page, into a text of exactly its size.
    std::string Gather();

    const QueryOutcome& outcome() const { return *outcome_; }

    // The page's parts, in order. Channels is every kind's metric families, kind by kind in the
    // order of the kinds' table (omba/feed/ChannelKinds.h), each kind's in its row's order.
    enum class Part { Success, Failure, FeedStatus, Info, Channels, SampleTime, Unparsed, Duration, End };

private:
    struct Cursor {
        Part part = Part::Success;
        std::size_t kind = 0;      // in Channels, the kind's place in the table
        std::size_t family = 0;    // and the family's place in the kind's row
        std::size_t place = 0;     // the next channel of the family
        bool headed = false;       // the part's HELP and TYPE lines are written
        std::size_t unparsed = 0;  // the values so far that were not numbers
    };
    template <class Out>
    void WriteUntil(Out& out, Cursor& cursor, std::size_t bytes, Part last) const;
    void WriteDuration(std::string& out);

    QueryOutcome owned_;
    const QueryOutcome* outcome_;
    std::function<double()> finish_;
    Cursor cursor_;
};

// The whole page of an outcome with this duration.
std::string RenderProbe(const QueryOutcome& outcome, double durationSeconds);

}  // namespace omba::exporter
