#pragma once

#include "omba/feed/Snapshot.h"

#include <array>
#include <functional>
#include <string_view>

namespace omba {

// How each description that reading throws begins, one text per refusal: a missing node (the
// plant or a field), too many elements of a kind, a report that entities would grow past its
// budget, and work beyond the text's size (defaulted attributes, a long namespace name).
// ReadFailure.cpp makes every description of the reader from them.
inline constexpr std::string_view kMissingNodeMessage = "nodo mancante: ";
inline constexpr std::string_view kOverflowMessage = "overflow: il documento contiene ";
inline constexpr std::string_view kReportTooLargeMessage = "il documento XML si espande oltre la dimensione consentita: ";
inline constexpr std::string_view kTooMuchWorkMessage = "il documento XML richiede troppo lavoro: ";
inline constexpr std::array kReadingMessages = {kMissingNodeMessage, kOverflowMessage, kReportTooLargeMessage,
                                                kTooMuchWorkMessage};

// Called between the pieces the parser reads (4 MiB each): a throw there ends the reading.
using ReadCheckpoint = std::function<void()>;

// Reads decoded UTF-8 text into a snapshot. The snapshot keeps copies of its fields and never
// points into the text, which may go as soon as this returns.
StationSnapshot ReadSnapshotText(std::string_view text, const ReadCheckpoint& checkpoint = {});

// Reads the decoded (UTF-8) text of a successful current-values answer in one streaming pass into
// a station snapshot. Throws FeedError (MissingNode, Overflow, or TooLarge: entities that would
// make the report grow beyond the text's size plus 1 MiB, attributes that the DTD adds beyond the
// text's size, a namespace name over 512 bytes) in the order the report reads; no partial
// snapshot escapes.
StationSnapshot ReadSnapshot(std::string_view responseText);

// Decodes an answer's body bytes (by its Content-Type, byte-order mark or XML declaration) and
// reads it as ReadSnapshot does.
StationSnapshot ComposeSnapshot(std::string body, std::string_view contentType);

}  // namespace omba
