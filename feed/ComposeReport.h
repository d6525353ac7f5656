#pragma once

#include <string>
#include <string_view>

namespace omba {

// The most elements of one kind that a report can list.
inline constexpr std::size_t kMaxElementsPerKind = 32767;

// Turns the decoded body of a successful current-values answer into the plain-text report:
// the plant's header line, then the analog inputs, digital inputs, digital outputs and counters,
// every line ended by CR LF. Throws FeedError (MissingNode or Overflow) when the document lacks
// a piece the report needs or holds too many elements of one kind; no partial report escapes.
std::string ComposeReport(std::string_view responseText);

}  // namespace omba
