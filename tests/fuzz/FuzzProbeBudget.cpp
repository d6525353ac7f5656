// Fuzz target: the time a probe may take, from any X-Prometheus-Scrape-Timeout-Seconds header,
// held to the rule docs/exporter.md gives: a header that is not a positive plain decimal number of
// seconds (digits with at most one ".", at least one digit, not 0) gives the default of 10 s; a
// header of T seconds gives T - min(0.5, T/10), never more than 119.5 s, in whole microseconds.
// So every budget lies between 0 and 119.5 s, and none outlasts the timeout it comes from.

#include "ProbeBudget.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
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
    using namespace std::chrono_literals;
    using omba::exporter::ProbeBudget;
    const std::string_view header(reinterpret_cast<const char*>(data), size);
    const std::chrono::microseconds budget = ProbeBudget(header);
    Check(budget >= 0us && budget <= 119'500'000us);
    Check(ProbeBudget(std::nullopt) == 10s);

    const long double seconds = IsPlainDecimal(header) ? std::strtold(std::string(header).c_str(), nullptr) : 0;
    if (seconds <= 0) {
        Check(budget == 10s);
        return 0;
    }
    const long double timeout = seconds * 1e6L;  // in microseconds
    Check(static_cast<long double>(budget.count()) <= timeout);
    const long double expected = std::min(timeout - std::min(500'000.0L, timeout / 10), 119'500'000.0L);
    Check(std::fabs(static_cast<long double>(budget.count()) - expected) <= 2.0L);
    return 0;
}
