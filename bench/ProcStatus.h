#pragma once

// Memory figures of this process from /proc/self/status.

#include <cstdlib>
#include <fstream>
#include <string>

namespace omba::bench {

// A field of /proc/self/status in kilobytes, such as "VmRSS" (resident now) or "VmHWM" (peak).
inline long StatusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    }
    return 0;
}

}  // namespace omba::bench
