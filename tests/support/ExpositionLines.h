#pragma once

// The lines of a Prometheus exposition that begin with `prefix`, each ended by a line feed, in
// the page's order.

#include <cstddef>
#include <string>

namespace omba::test {

inline std::string ExpositionLines(const std::string& exposition, const std::string& prefix) {
    std::string found;
    for (std::size_t start = 0; start < exposition.size();) {
        std::size_t end = exposition.find('\n', start);
        if (end == std::string::npos) end = exposition.size();
        const std::string line = exposition.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0) found += line + "\n";
        start = end + 1;
    }
    return found;
}

}  // namespace omba::test
