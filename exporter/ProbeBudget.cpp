#include "ProbeBudget.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace omba::exporter {

std::chrono::milliseconds ProbeBudget(std::optional<std::string_view> scrapeTimeoutHeader) {
    if (!scrapeTimeoutHeader) return kDefaultProbeTime;
    const std::string_view text = *scrapeTimeoutHeader;
    // Prometheus writes the seconds as a plain decimal ("10", "2.5"): digits, at most one ".".
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos ||
        text.find('.') != text.rfind('.') || text.find_first_of("0123456789") == std::string_view::npos) {
        return kDefaultProbeTime;
    }
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds)) return kDefaultProbeTime;
    const double capped = std::min(seconds, static_cast<double>(kMaximumProbeTime.count()) / 1000.0);
    const auto budget = std::chrono::milliseconds(static_cast<long long>(capped * 1000.0)) - kProbeMargin;
    return std::clamp(budget, kMinimumProbeTime, kMaximumProbeTime);
}

}  // namespace omba::exporter
