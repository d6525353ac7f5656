/*
 * Formats numbers and escapes text for the Prometheus exposition format. ExpositionCounter and
 * ExpositionText pass the same pieces through the same Escape, one adding up sizes and the other
 * storing bytes, so a counted size matches what is written.
 */
#include "ExpositionText.h"

#include <charconv>
#include <cmath>

namespace omba::exporter {
namespace {

// Label values stand between double quotes, so a quote needs an escape there but not in help text.
constexpr std::string_view kLabelSpecials = "\\\"\n";
constexpr std::string_view kHelpSpecials = "\\\n";

// The text with each special character written as its escape.
template <class Append>
void Escape(std::string_view text, std::string_view specials, Append&& append) {
    // Passes on unescaped runs whole: a"b is appended as a, then \", then b, 4 bytes in all.
    while (!text.empty()) {
        const std::size_t at = text.find_first_of(specials);
        append(text.substr(0, at));
        if (at == std::string_view::npos) return;
        append(text[at] == '\n' ? std::string_view("\\n") : text[at] == '"' ? std::string_view("\\\"")
                                                                            : std::string_view("\\\\"));
        text.remove_prefix(at + 1);
    }
}

}  // namespace

std::string_view FormatSampleValue(char (&buffer)[kMaxSampleValueChars], double value) {
    // Handled before to_chars, which would spell these "nan" and "inf".
    if (std::isnan(value)) return "Nan";
    if (std::isinf(value)) return value < 0 ? "-Inf" : "+Inf";
    // to_chars with a precision writes as printf("%.*g") does, in the C locale.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 16);
    // Sixteen digits with sign, point and exponent take at most 23 characters, so the buffer
    // suffices. The view points into the caller's buffer, which must outlive it.
    return error == std::errc() ? std::string_view(buffer, static_cast<std::size_t>(end - buffer)) : "Nan";
}

std::string_view FormatPlace(char (&buffer)[24], std::size_t place) {
    // A 64-bit place has at most 20 digits.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, place);
    return error == std::errc() ? std::string_view(buffer, static_cast<std::size_t>(end - buffer)) : "0";
}

void ExpositionCounter::AppendLabelValue(std::string_view value) {
    Escape(value, kLabelSpecials, [this](std::string_view piece) { size_ += piece.size(); });
}

void ExpositionCounter::AppendHelp(std::string_view help) {
    Escape(help, kHelpSpecials, [this](std::string_view piece) { size_ += piece.size(); });
}

void ExpositionText::AppendLabelValue(std::string_view value) {
    Escape(value, kLabelSpecials, [this](std::string_view piece) { text_.append(piece); });
}

void ExpositionText::AppendHelp(std::string_view help) {
    Escape(help, kHelpSpecials, [this](std::string_view piece) { text_.append(piece); });
}

}  // namespace omba::exporter
