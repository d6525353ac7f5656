#include "LogText.h"

#include "omba/common/LogText.h"

namespace omba::exporter {

std::string EscapeForLog(std::string_view text) {
    // The shared escape, with a line feed written as "\n", the form the exporter's lines use.
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t at = 0;;) {
        const std::size_t lineFeed = text.find('\n', at);
        escaped += omba::EscapeForLog(text.substr(at, lineFeed - at));
        if (lineFeed == std::string_view::npos) return escaped;
        escaped += "\\n";
        at = lineFeed + 1;
    }
}

}  // namespace omba::exporter
