#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace omba::exporter {

// Without a usable scrape timeout from Prometheus, a probe may take this long.
inline constexpr std::chrono::milliseconds kDefaultProbeTime{10'000};
// What a probe keeps back of Prometheus' timeout, so that its answer arrives in time.
inline constexpr std::chrono::milliseconds kProbeMargin{500};
// The least and the most a probe is given, whatever the header says.
inline constexpr std::chrono::milliseconds kMinimumProbeTime{500};
inline constexpr std::chrono::milliseconds kMaximumProbeTime{120'000};

// The time a probe may take, from the X-Prometheus-Scrape-Timeout-Seconds header (absent when the
// request has none): the timeout less the margin, within the bounds above. A header that is not a
// plain decimal number of seconds counts as absent.
std::chrono::milliseconds ProbeBudget(std::optional<std::string_view> scrapeTimeoutHeader);

}  // namespace omba::exporter
