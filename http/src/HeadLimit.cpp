/*
 * Picks the status by whether a newline stands in the first limit + 1 bytes.
 */
#include "HeadLimit.h"

namespace omba::http {

int StatusForLongHead(std::string_view received, std::size_t limit) {
    const std::size_t lineEnd = received.substr(0, limit + 1).find('\n');
    return lineEnd == std::string_view::npos ? 414 : 431;
}

}  // namespace omba::http
