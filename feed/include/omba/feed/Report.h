#pragma once

// The report: reading an answer into a snapshot a piece at a time, and rendering its text.

#include "omba/feed/Snapshot.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace omba {

// Where an answer's body comes from, a piece at a time: fills at most `room` bytes at `into` and
// returns how many, 0 at its end. It may throw, which ends the reading.
using BodySource = std::function<std::size_t(char* into, std::size_t room)>;

// Reads an answer's body (with no Content-Type) from `source` in pieces into a station snapshot.
// Throws FeedError (Encoding, MissingNode, Overflow, TooLarge) as a query's reading does, in the
// order the report reads; no partial snapshot escapes. UTF-8 text (with or without a byte-order
// mark or a declaration that names UTF-8) goes to the parser as it arrives, straight into the
// parser's own buffer; the reader's allowances then stand against `expectedSize` (a file's size,
// or 0) or the text read so far, whichever is more: entities may grow the report to that plus
// 1 MiB, and the DTD may default as many attributes. A body in another encoding, one whose XML
// declaration does not end within its first 64 KiB, and one shorter than 64 KiB are read whole
// and decoded by its byte-order mark or XML declaration.
StationSnapshot ComposeSnapshotFrom(const BodySource& source, std::size_t expectedSize);

// Where rendered text goes, a piece at a time.
using TextSink = std::function<void(std::string_view text)>;

// RenderReport handed to `sink` in pieces of about 64 KiB, so that the report is never held whole.
void WriteReport(const StationSnapshot& snapshot, const TextSink& sink);

// The plain-text report of a snapshot: the plant's header line, then the analog inputs, digital
// inputs, digital outputs and counters, every line ended by CR LF.
std::string RenderReport(const StationSnapshot& snapshot);

// RenderReport(ReadSnapshot(responseText)).
std::string ComposeReport(std::string_view responseText);

}  // namespace omba
