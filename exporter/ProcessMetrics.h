#pragma once

#include <prometheus/metric_family.h>

#include <vector>

namespace omba::exporter {

// The usual process_* metrics of this process, read from /proc at the moment of the call
// (process_cpu_seconds_total, process_resident_memory_bytes, process_virtual_memory_bytes,
// process_start_time_seconds, process_open_fds, process_max_fds). A figure that cannot be read is
// left out.
std::vector<prometheus::MetricFamily> CollectProcessMetrics();

}  // namespace omba::exporter
