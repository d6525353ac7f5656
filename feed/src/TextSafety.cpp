#include "TextSafety.h"

#include <cstdint>
#include <cstring>

namespace omba {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The length of the control character that starts at `at`, or 0 when there is none.
std::size_t ControlAt(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x20) {
        if (c == '\t' || c == '\n') return 0;
        if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') return 0;
        return 1;
    }
    if (c == 0xC2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
}

bool IsContinuationByte(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// True when one of the word's eight bytes is below 0x20 or is 0xC2, the lead byte of a C1 control.
bool MayHoldAControl(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    const std::uint64_t below = (word - 0x20 * kOnes) & ~word & kHighBits;
    const std::uint64_t lead = word ^ (0xC2 * kOnes);
    const std::uint64_t isLead = (lead - kOnes) & ~lead & kHighBits;
    return (below | isLead) != 0;
}

}  // namespace

bool HasControlCharacters(std::string_view text) {
    std::size_t at = 0;
    // Eight bytes at a time while none of them can begin a control.
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        if (MayHoldAControl(word)) break;
    }
    for (; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if ((c < 0x20 || c == 0xC2) && ControlAt(text, at) != 0) return true;
    }
    return false;
}

std::string ReplaceControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t length = ControlAt(text, at); length != 0) {
            out += kReplacementCharacter;
            at += length;
        } else {
            out += text[at++];
        }
    }
    return out;
}

std::string QuoteServerText(std::string_view text, std::size_t maxCodePoints) {
    std::size_t codePoints = 0;
    std::size_t cut = text.size();
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (IsContinuationByte(static_cast<unsigned char>(text[at]))) continue;
        if (codePoints == maxCodePoints) {
            cut = at;
            break;
        }
        ++codePoints;
    }
    if (cut == text.size()) return ReplaceControlCharacters(text);
    std::size_t total = codePoints;
    for (std::size_t at = cut; at < text.size(); ++at) {
        if (!IsContinuationByte(static_cast<unsigned char>(text[at]))) ++total;
    }
    return ReplaceControlCharacters(text.substr(0, cut)) + "\u2026 [testo troncato: " + std::to_string(maxCodePoints) +
           " caratteri mostrati su " + std::to_string(total) + "]";
}

std::string RemoveCredentials(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (;;) {
        const std::size_t slashes = text.find("//", at);
        if (slashes == std::string_view::npos) break;
        const std::size_t hostStart = slashes + 2;
        // The host part ends at the first "/", "?", "#", blank or quote after the slashes.
        std::size_t hostEnd = text.find_first_of("/?#\"' \t\r\n", hostStart);
        if (hostEnd == std::string_view::npos) hostEnd = text.size();
        const std::size_t atSign = text.rfind('@', hostEnd == hostStart ? hostStart : hostEnd - 1);
        out.append(text.substr(at, hostStart - at));
        if (atSign != std::string_view::npos && atSign >= hostStart && atSign < hostEnd) {
            at = atSign;  // keep the "@" itself, so that the address still reads as one
        } else {
            at = hostStart;
        }
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace omba
