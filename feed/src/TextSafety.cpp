#include "TextSafety.h"

#include "omba/common/Utf8.h"

#include <cstdint>
#include <algorithm>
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
        } else if (static_cast<unsigned char>(text[at]) < 0x80) {
            out += text[at++];
        } else if (const std::size_t sequence = Utf8SequenceLength(text.substr(at)); sequence != 0) {
            out.append(text.substr(at, sequence));
            at += sequence;
        } else {
            // A byte that begins no UTF-8 character (a lone 0x9B is an eight-bit control) goes too.
            out += kReplacementCharacter;
            ++at;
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
        // An address with credentials may be malformed in any way, a password may hold "/", "?",
        // "#" or a blank: the address is taken to run to the next quote, line break or "//", and
        // whatever stands before its last "@" goes. An "@" in a path goes too; no secret stays.
        std::size_t end = text.find_first_of("\"'\r\n", hostStart);
        if (end == std::string_view::npos) end = text.size();
        end = std::min(end, text.find("//", hostStart));
        const std::size_t atSign = end > hostStart ? text.substr(hostStart, end - hostStart).rfind('@') : std::string_view::npos;
        out.append(text.substr(at, hostStart - at));
        at = atSign == std::string_view::npos ? hostStart : hostStart + atSign;  // the "@" itself stays
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace omba
