#pragma once

// The logical DPI that a window test's run was started with: QT_FONT_DPI, which the runs at other
// DPIs set with high-DPI scaling off (tests/CMakeLists.txt); 96 when it is not set.

#include <cstdlib>

namespace omba::test {

inline int AskedDpi() {
    const char* asked = std::getenv("QT_FONT_DPI");
    return asked != nullptr && *asked != '\0' ? std::atoi(asked) : 96;
}

}  // namespace omba::test
