#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace omba {

// Messages of this many bytes or more are refused with the overflow error.
inline constexpr std::int32_t kDigestMessageLimit = 268'435'455;

// MD5 (RFC 1321) of the first `count` bytes of `bytes`, as 32 upper-case hexadecimal digits.
// `count` must lie between 0 and bytes.size(); a count at or above kDigestMessageLimit raises
// FeedError(Overflow) before any work is done.
std::string DigestBytes(std::span<const std::uint8_t> bytes, std::int32_t count);

// MD5 of a UTF-8 text's bytes in the Windows-1252 code page, the code page the feed's
// credentials are digested in. A character Windows-1252 cannot hold counts as one "?".
std::string DigestText(std::string_view text);

// The text converted from UTF-8 to Windows-1252, each character it cannot hold (or each invalid
// UTF-8 byte) becoming "?".
std::string ToWindows1252(std::string_view text);

}  // namespace omba
