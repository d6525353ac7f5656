#pragma once

#include <cstddef>

namespace omba {

// Raises the soft limit of open files to the hard limit, or to `atMost` when that is lower.
// Returns the soft limit in force afterwards.
std::size_t RaiseOpenFileLimit(std::size_t atMost = static_cast<std::size_t>(-1));

}  // namespace omba
