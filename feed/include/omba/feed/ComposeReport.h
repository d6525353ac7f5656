#pragma once

#include "omba/feed/StationSnapshot.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace omba {

// The most elements of one kind that a report can list.
inline constexpr std::size_t kMaxElementsPerKind = 32767;

// Reads the decoded (UTF-8) text of a successful current-values answer in one streaming pass into
// a station snapshot. Throws FeedError (MissingNode, Overflow, or TooLarge: entities that would
// make the report grow beyond the text's size plus 1 MiB, attributes that the DTD adds beyond the
// text's size, a namespace name over 512 bytes) in the order the report reads; no partial
// snapshot escapes.
StationSnapshot ReadSnapshot(std::string_view responseText);

// Decodes an answer's body bytes (by its Content-Type, byte-order mark or XML declaration) and
// reads it as ReadSnapshot does.
StationSnapshot ComposeSnapshot(std::string body, std::string_view contentType);

// The plain-text report of a snapshot: the plant's header line, then the analog inputs, digital
// inputs, digital outputs and counters, every line ended by CR LF.
std::string RenderReport(const StationSnapshot& snapshot);

// RenderReport(ReadSnapshot(responseText)).
std::string ComposeReport(std::string_view responseText);

}  // namespace omba
