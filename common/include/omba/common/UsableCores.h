#pragma once

#include <cstddef>

namespace omba {

// How many processors this process may run on: its affinity mask (what taskset, a cgroup's
// cpuset or systemd's CPUAffinity leave it), not every processor of the machine. At least 1.
std::size_t UsableCores();

}  // namespace omba
