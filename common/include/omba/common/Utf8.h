#pragma once

#include <cstddef>
#include <string_view>

namespace omba {

// The length of the well-formed UTF-8 sequence at the start of `text` (1 to 4), or 0 when the
// text starts with a byte that begins none (a stray continuation byte, an overlong form, a
// surrogate, a value above U+10FFFF, or a sequence cut short).
std::size_t Utf8SequenceLength(std::string_view text);

// True when the text (1 to 3 bytes) is the start of some well-formed sequence, not yet complete.
bool IsUtf8Prefix(std::string_view text);

// True when the whole text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace omba
