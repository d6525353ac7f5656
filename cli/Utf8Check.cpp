/*
 * Checks UTF-8 one sequence at a time, in a single pass that stops at the first bad byte. Empty
 * text passes.
 */
#include "Utf8Check.h"

namespace omba::cli {

bool IsWellFormedUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // The length of the sequence and the range its second byte must lie in (Unicode, table 3-7).
        std::size_t length = 0;
        // Only the second byte's range ever narrows. After E0 it starts at A0 and after F0 at 90,
        // which shuts out overlong forms; after ED it ends at 9F, so ED A0 80, a surrogate, is
        // refused.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // Must come before the reads below, which would otherwise run past the end of a sequence
        // cut short.
        if (text.size() - at < length) return false;
        const auto second = static_cast<unsigned char>(text[at + 1]);
        if (second < low || second > high) return false;
        for (std::size_t i = 2; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if (next < 0x80 || next > 0xBF) return false;
        }
        at += length;
    }
    return true;
}

}  // namespace omba::cli
