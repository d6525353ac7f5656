#pragma once

#include <string_view>

namespace omba::cli {

// True when `text` is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// form, no surrogate and nothing beyond U+10FFFF.
bool IsWellFormedUtf8(std::string_view text);

}  // namespace omba::cli
