/*
 * Turns arbitrary bytes into text that cannot break a log line. EscapeForLog eats its input from
 * the front: ASCII is settled on the spot, longer sequences are measured by Utf8SequenceLength and
 * then decoded to see whether they need an escape.
 */
#include "omba/common/Log.h"

#include "omba/common/Utf8.h"

#include <cstdio>

namespace omba {
namespace {

void AppendEscape(std::string& out, const char* format, unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    out += buffer;
}

// The code point of a well-formed sequence of `length` bytes.
char32_t CodePointOf(std::string_view sequence, std::size_t length) {
    // Indexed by sequence length. For C2 85 the lead leaves 0x02, and (0x02 << 6) | 0x05 gives
    // 0x85.
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t codePoint = static_cast<unsigned char>(sequence[0]) & kLeadBits[length];
    for (std::size_t i = 1; i < length; ++i) codePoint = (codePoint << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
    return codePoint;
}

}  // namespace

std::string EscapeForLog(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    while (!value.empty()) {
        const auto byte = static_cast<unsigned char>(value[0]);
        if (byte < 0x80) {
            if (byte == '\\') {
                out += "\\\\";
            } else if (byte < 0x20 || byte == 0x7F) {
                AppendEscape(out, "\\x%02x", byte);
            } else {
                out += static_cast<char>(byte);
            }
            value.remove_prefix(1);
            continue;
        }
        const std::size_t length = Utf8SequenceLength(value);
        if (length == 0) {
            AppendEscape(out, "\\x%02x", byte);
            // Dropping one byte only lets a valid character right after the bad byte still be
            // recognised.
            value.remove_prefix(1);
            continue;
        }
        const char32_t codePoint = CodePointOf(value, length);
        if (codePoint <= 0x9F || codePoint == 0x2028 || codePoint == 0x2029) {
            AppendEscape(out, "\\u%04x", static_cast<unsigned>(codePoint));
        } else {
            out.append(value.substr(0, length));
        }
        value.remove_prefix(length);
    }
    return out;
}

}  // namespace omba
