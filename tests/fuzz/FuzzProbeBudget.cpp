// Fuzz target: the time a probe may take, from any X-Prometheus-Scrape-Timeout-Seconds header.
// A header that is not a plain decimal number of seconds (digits with at most one ".", at least
// one digit) gives the default; every budget lies between the smallest that the exporter gives
// and 119.5 s.

#include "ProbeBudget.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool IsPlainDecimal(std::string_view text) {
    const bool digitsAndDots = text.find_first_not_of("0123456789.") == std::string_view::npos;
    const bool oneDotAtMost = std::count(text.begin(), text.end(), '.') <= 1;
    const bool aDigit = text.find_first_of("0123456789") != std::string_view::npos;
    return digitsAndDots && oneDotAtMost && aDigit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using omba::exporter::ProbeBudget;
    const std::string_view header(reinterpret_cast<const char*>(data), size);
    const std::chrono::milliseconds budget = ProbeBudget(header);
    if (!IsPlainDecimal(header)) Check(budget == omba::exporter::kDefaultProbeTime);
    Check(budget >= omba::exporter::kMinimumProbeTime);
    Check(budget <= std::chrono::milliseconds(119'500));
    Check(ProbeBudget(std::nullopt) == omba::exporter::kDefaultProbeTime);
    return 0;
}
