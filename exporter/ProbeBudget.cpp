#include "ProbeBudget.h"

#include <algorithm>

namespace omba::exporter {

std::chrono::microseconds ProbeBudget(std::optional<std::string_view> scrapeTimeoutHeader) {
    if (!scrapeTimeoutHeader) return kDefaultProbeTime;
    const std::string_view text = *scrapeTimeoutHeader;
    // Prometheus writes the seconds as a plain decimal ("10", "2.5"): digits, at most one ".".
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos ||
        text.find('.') != text.rfind('.') || text.find_first_of("0123456789") == std::string_view::npos) {
        return kDefaultProbeTime;
    }
    // The timeout in whole microseconds, in integers: digits past the sixth decimal are dropped,
    // and a timeout beyond the most is the most (with room for its margin).
    constexpr long long kCeiling = 2 * kMaximumProbeTime.count();
    long long micros = 0;
    bool any = false;
    std::size_t at = 0;
    for (; at < text.size() && text[at] != '.'; ++at) {
        micros = std::min(kCeiling, micros * 10 + (text[at] - '0') * 1'000'000);
        any = any || text[at] != '0';
    }
    long long unit = 100'000;
    for (++at; at < text.size(); ++at, unit /= 10) {
        micros += (text[at] - '0') * unit;
        any = any || text[at] != '0';
    }
    if (!any) return kDefaultProbeTime;  // zero counts as absent
    micros = std::min(micros, kCeiling);
    const long long margin = std::min<long long>(kProbeMargin.count(), micros / kProbeMarginDivisor);
    return std::min(std::chrono::microseconds(micros - margin), kMaximumProbeTime);
}

}  // namespace omba::exporter
