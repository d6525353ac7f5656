#include "ParseNumber.h"

#include <charconv>
#include <string>

namespace omba::exporter {

std::optional<double> ParseNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::string plain;  // the digits with "." as the separator, for from_chars
    plain.reserve(text.size() + 1);
    bool separator = false;
    bool digit = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
            plain.push_back(c);
        } else if ((c == '.' || c == ',') && !separator) {
            separator = true;
            plain.push_back('.');
        } else {
            return std::nullopt;
        }
    }
    if (!digit) return std::nullopt;
    if (plain.front() == '.') plain.insert(plain.begin(), '0');
    double value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::fixed);
    // Out of range (hundreds of digits) is refused too rather than read as infinity.
    if (error != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace omba::exporter
