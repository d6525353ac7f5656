#pragma once

// UTF-8 as the fuzz targets' models read it, written here from RFC 3629 rather than taken from
// the code under test.

#include <cstddef>
#include <optional>
#include <string_view>

namespace omba::fuzz {

struct Decoded {
    char32_t codePoint;
    std::size_t length;
};

// The well-formed UTF-8 character at `at` (RFC 3629: no overlong form, no surrogate, nothing past
// U+10FFFF), or nothing; then `cutShort` tells whether the text ends inside a character that an
// ending could still make whole.
inline std::optional<Decoded> DecodeAt(std::string_view text, std::size_t at, bool& cutShort) {
    cutShort = false;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return Decoded{lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead >= 0xC0 && lead < 0xE0) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size()) {
            // Cut short only when some ending would make it a character: check the value so far.
            char32_t low = value, high = value;
            for (std::size_t k = i; k < length; ++k) low = (low << 6), high = (high << 6) | 0x3F;
            cutShort = high >= least && low <= 0x10FFFF && !(low >= 0xD800 && high <= 0xDFFF);
            return std::nullopt;
        }
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte(at + i) & 0x3F);
        // A prefix that can no longer become a character is not one.
        char32_t low = value, high = value;
        for (std::size_t k = i + 1; k < length; ++k) low = (low << 6), high = (high << 6) | 0x3F;
        if (high < least || low > 0x10FFFF || (low >= 0xD800 && high <= 0xDFFF)) return std::nullopt;
    }
    return Decoded{value, length};
}

// Whether the whole text is well-formed UTF-8.
inline bool WellFormed(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        bool cutShort = false;
        const std::optional<Decoded> decoded = DecodeAt(text, at, cutShort);
        if (!decoded) return false;
        at += decoded->length;
    }
    return true;
}

}  // namespace omba::fuzz
