#include "omba/common/Utf8.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace omba {

std::size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    const unsigned char c = s[0];
    if (c < 0x80) return 1;
    auto continues = [&](std::size_t at, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return at < size && s[at] >= low && s[at] <= high;
    };
    // The ranges of RFC 3629's table, which leave out overlong forms and surrogates.
    if (c >= 0xC2 && c <= 0xDF) return continues(1) ? 2 : 0;
    if (c == 0xE0) return continues(1, 0xA0) && continues(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return continues(1) && continues(2) ? 3 : 0;
    if (c == 0xED) return continues(1, 0x80, 0x9F) && continues(2) ? 3 : 0;
    if (c == 0xF0) return continues(1, 0x90) && continues(2) && continues(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return continues(1) && continues(2) && continues(3) ? 4 : 0;
    if (c == 0xF4) return continues(1, 0x80, 0x8F) && continues(2) && continues(3) ? 4 : 0;
    return 0;
}

bool IsUtf8Prefix(std::string_view text) {
    if (text.empty() || text.size() > 3) return false;
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t whole = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (whole <= text.size()) return false;
    // Only the second byte has a narrower range than 80 to BF; one of these fills fits each lead.
    for (const char fill : {'\x80', '\x90', '\xA0'}) {
        std::string candidate(text);
        candidate.append(whole - text.size(), fill);
        if (Utf8SequenceLength(candidate) == whole) return true;
    }
    return false;
}

bool IsValidUtf8(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        // Eight ASCII bytes at a time, the common case of a feed answer.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(std::string_view(p, static_cast<std::size_t>(end - p)));
        if (length == 0) return false;
        p += length;
    }
    return true;
}

}  // namespace omba
