#pragma once

#include <optional>
#include <string_view>

namespace omba::exporter {

// A value as stations write numbers: an optional sign, digits, and at most one "." or "," as the
// decimal separator, with at least one digit. No exponent, no spaces, no locale. Anything else
// gives nothing.
std::optional<double> ParseNumber(std::string_view text);

}  // namespace omba::exporter
