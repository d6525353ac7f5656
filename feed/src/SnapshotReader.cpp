// Reads a current-values answer in one streaming pass (expat) into a station snapshot: a parser
// session feeds the text to expat within the answer's bounds, a builder makes the snapshot of
// its events, and the reading's one failure record names what went wrong.

#include "SnapshotReader.h"

#include "AnswerBounds.h"
#include "ParserSession.h"
#include "ReadFailure.h"
#include "SnapshotBuilder.h"

#include <algorithm>

namespace omba {
namespace {

// The text is handed to the parser in pieces of this size, so that its own copy stays small.
constexpr std::size_t kPieceSize = 4u << 20;

}  // namespace

StationSnapshot ReadSnapshotText(std::string_view text, const ReadCheckpoint& checkpoint) {
    StationSnapshot snapshot;
    ReadFailure failure;
    AnswerBounds bounds(text.size());
    SnapshotBuilder builder(snapshot, bounds, failure);
    ParserSession session(builder, bounds, failure);
    for (std::size_t at = 0;;) {
        const std::size_t size = std::min(kPieceSize, text.size() - at);
        const bool last = at + size == text.size();
        if (!session.Feed(text.substr(at, size), last) || last) break;
        at += size;
        if (checkpoint) checkpoint();
    }
    if (!failure.stopped()) builder.Finish();
    failure.ThrowIfAny(session.line());
    return snapshot;
}

}  // namespace omba
