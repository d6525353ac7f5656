/*
 * Reads from a descriptor and words the failures, so that callers share one form of message.
 */
#include "ReadSome.h"

#include "SystemErrors.h"
#include "omba/feed/FeedError.h"

#include <unistd.h>

#include <cerrno>

namespace omba::cli {

std::string SourceName(std::string_view file) {
    if (file == "-") return "lo standard input";
    return "il file \"" + std::string(file) + "\"";
}

void RaiseReadFailure(std::string_view source, int error) {
    throw FeedError(FeedError::Kind::Input, "impossibile leggere " + std::string(source) + ": " + ReadFailureReason(error));
}

std::size_t ReadSome(int fd, char* into, std::size_t size, std::string_view source) {
    for (;;) {
        const ssize_t got = read(fd, into, size);
        // Fewer bytes than asked is a normal result, not the end of the input; callers must loop
        // until 0.
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) RaiseReadFailure(source, errno);
    }
}

}  // namespace omba::cli
