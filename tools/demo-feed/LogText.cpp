/*
 * Sends a line to standard error in as many writes as it takes, holding one process-wide mutex
 * throughout; if a write fails, the rest is dropped.
 */
#include "LogText.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace omba::demo {

void WriteLogLine(std::string_view line) {
    static std::mutex mutex;
    std::string text(line);
    text += '\n';
    const std::lock_guard lock(mutex);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace omba::demo
