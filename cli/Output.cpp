/*
 * Writes text straight to the two standard descriptors, carrying on after short writes and
 * interrupting signals. The two functions differ in what a failure does: a lost result is thrown
 * to the caller, while a lost diagnostic is given up silently.
 */
#include "Output.h"

#include "SystemErrors.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace omba::cli {

void WriteResult(std::string_view text) {
    while (!text.empty()) {
        const ssize_t put = write(STDOUT_FILENO, text.data(), text.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("impossibile scrivere il risultato: " + WriteFailureReason(errno));
        }
        text.remove_prefix(static_cast<std::size_t>(put));
    }
}

void WriteDiagnostic(std::string_view text, std::string_view end) noexcept {
    // The casts are needed because iovec has no const pointer; writev only reads the bytes.
    iovec pieces[2] = {{const_cast<char*>(text.data()), text.size()}, {const_cast<char*>(end.data()), end.size()}};
    int first = 0;
    while (first < 2) {
        const ssize_t put = writev(STDERR_FILENO, pieces + first, 2 - first);
        if (put < 0) {
            if (errno == EINTR) continue;
            return;  // standard error itself is gone: nothing is left to tell
        }
        auto left = static_cast<std::size_t>(put);
        // Steps over the pieces written whole, then trims the one cut short. With 10 bytes of text
        // and 1 of end, a put of 4 leaves 6 bytes of text; a put of 10 leaves only end.
        while (first < 2 && left >= pieces[first].iov_len) {
            left -= pieces[first].iov_len;
            ++first;
        }
        if (first < 2) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
}

}  // namespace omba::cli
