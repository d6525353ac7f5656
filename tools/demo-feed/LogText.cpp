#include "LogText.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace omba::demo {
namespace {

void AppendEscape(std::string& out, const char* format, unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    out += buffer;
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at the start of text and its code point, or 0.
std::size_t DecodeUtf8(std::string_view text, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!IsContinuation(byte)) return 0;
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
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
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(value, codePoint);
        if (length == 0) {
            AppendEscape(out, "\\x%02x", byte);
            value.remove_prefix(1);
        } else {
            if (codePoint <= 0x9F || codePoint == 0x2028 || codePoint == 0x2029) {
                AppendEscape(out, "\\u%04x", static_cast<unsigned>(codePoint));
            } else {
                out.append(value.substr(0, length));
            }
            value.remove_prefix(length);
        }
    }
    return out;
}

void WriteLogLine(std::string_view line) {
    static std::mutex mutex;
    std::string text(line);
    text += '\n';
    const std::lock_guard lock(mutex);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace omba::demo
