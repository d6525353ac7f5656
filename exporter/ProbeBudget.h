#pragma once

#include "omba/feed/Query.h"

#include <chrono>
#include <optional>
#include <string_view>

namespace omba::exporter {

// Without a usable scrape timeout from Prometheus, a probe's answer leaves within this long.
inline constexpr std::chrono::microseconds kDefaultProbeTime{10'000'000};
// What a probe keeps back of Prometheus' timeout T, so that its answer arrives in time:
// min(kProbeMargin, T / kProbeMarginDivisor).
inline constexpr std::chrono::microseconds kProbeMargin{500'000};
inline constexpr int kProbeMarginDivisor = 10;
// The most a probe is given, whatever the header says: the longest a query may take, less the
// margin, so that a probe's deadline always comes before its query's own total time.
inline constexpr std::chrono::microseconds kMaximumProbeTime = kDefaultQueryTotalTime - kProbeMargin;

// How long after its request's first byte a probe's answer leaves, from the
// X-Prometheus-Scrape-Timeout-Seconds header (absent when the request has none): T - min(0.5 s,
// T / 10), at most 119.5 s, in whole microseconds rounded down. A header that is not a positive
// plain decimal number of seconds (0 among them) counts as absent. A pure function of the text.
std::chrono::microseconds ProbeBudget(std::optional<std::string_view> scrapeTimeoutHeader);

}  // namespace omba::exporter
