#pragma once

#include <string>
#include <string_view>

namespace omba {

// Percent-encodes a text as a URL query component (RFC 3986): ASCII letters, digits and "-._~"
// stay, every other byte of the UTF-8 text becomes "%" and two upper-case hexadecimal digits.
std::string EncodeQueryValue(std::string_view value);

// The current-values request address: the base address followed by "?cc=", "&up=" and "&imei="
// with their encoded values, in this order.
std::string BuildFeedAddress(std::string_view feedBaseAddress, std::string_view company,
                             std::string_view digest, std::string_view imei);

}  // namespace omba
