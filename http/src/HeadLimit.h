#pragma once

#include <cstddef>
#include <string_view>

namespace omba::http {

// The status for a request head that passed `limit` bytes: 414 when its request line alone does
// (no line end within the limit), else 431.
int StatusForLongHead(std::string_view received, std::size_t limit);

}  // namespace omba::http
