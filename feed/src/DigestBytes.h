#pragma once

// The digest of raw bytes, under DigestText: for the digest's own tests and benchmarks.

#include <cstdint>
#include <span>
#include <string>

namespace omba {

// MD5 (RFC 1321) of the first `count` bytes of `bytes`, as 32 upper-case hexadecimal digits.
// `count` must lie between 0 and bytes.size(); a count at or above kDigestMessageLimit raises
// FeedError(Overflow) before any work is done.
std::string DigestBytes(std::span<const std::uint8_t> bytes, std::int32_t count);

}  // namespace omba
