#pragma once

#include "omba/feed/FeedError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace omba {

// Messages of this many bytes or more are refused with the overflow error.
inline constexpr std::int32_t kDigestMessageLimit = 268'435'455;
// The most bytes a message may have.
inline constexpr std::int32_t kDigestMessageMaxBytes = kDigestMessageLimit - 1;

// The digest's overflow error, for a message of kDigestMessageLimit bytes or more; readers that
// stop early at the limit raise it themselves.
FeedError DigestOverflowError();

// MD5 of a UTF-8 text's bytes in the Windows-1252 code page, the code page the feed's
// credentials are digested in. A character Windows-1252 cannot hold, and a byte that begins no
// well-formed UTF-8 sequence, each count as one "?". The text is converted and digested a block
// at a time, never held twice; a message at or above the limit raises FeedError(Overflow).
std::string DigestText(std::string_view text);

// Counts, as UTF-8 text arrives in pieces, how many Windows-1252 bytes it converts to, so that a
// reader can stop as soon as a message passes the digest's limit.
class Windows1252Counter {
public:
    void Add(std::string_view utf8);
    // The count so far; an open character at the end counts as the one "?" it would become.
    std::size_t count() const { return count_ + (pending_.empty() ? 0 : 1); }

private:
    std::size_t count_ = 0;
    std::string pending_;  // the start of a character that the next piece may complete
};

}  // namespace omba
