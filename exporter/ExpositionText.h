#pragma once

// The pieces of the Prometheus text exposition format (version 0.0.4) that a page is written
// from, as prometheus-cpp's TextSerializer writes them: label values escape "\", '"' and line
// feeds; help texts "\" and line feeds; a value is written as printf's "%.16g" would, NaN as
// "Nan" and infinities as "+Inf" and "-Inf".

#include <cstddef>
#include <string>
#include <string_view>

namespace omba::exporter {

inline constexpr std::size_t kMaxSampleValueChars = 32;

// A sample's value as text, in `buffer`.
std::string_view FormatSampleValue(char (&buffer)[kMaxSampleValueChars], double value);

// Label values hold at most this many bytes, so that a scrape with Prometheus'
// label_value_length_limit of 1024 never fails whole (a failed scrape stores nothing at all).
inline constexpr std::size_t kMaxLabelValueBytes = 1024;

// `value` cut to kMaxLabelValueBytes on a character boundary (a UTF-8 sequence is never split).
constexpr std::string_view CutLabelValue(std::string_view value) {
    if (value.size() <= kMaxLabelValueBytes) return value;
    std::size_t end = kMaxLabelValueBytes;
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
    return value.substr(0, end);
}

// A place counted from 1, as text, in `buffer`.
std::string_view FormatPlace(char (&buffer)[24], std::size_t place);

// Counts the bytes that a page would take.
class ExpositionCounter {
public:
    void Append(std::string_view text) { size_ += text.size(); }
    void AppendLabelValue(std::string_view value);
    void AppendHelp(std::string_view help);
    std::size_t size() const { return size_; }

private:
    std::size_t size_ = 0;
};

// Writes a page into a text reserved at its start.
class ExpositionText {
public:
    explicit ExpositionText(std::size_t capacity) { text_.reserve(capacity); }
    explicit ExpositionText(std::string&& text) : text_(std::move(text)) {}
    void Append(std::string_view text) { text_.append(text); }
    void AppendLabelValue(std::string_view value);
    void AppendHelp(std::string_view help);
    std::size_t size() const { return text_.size(); }
    std::string Take() { return std::move(text_); }

private:
    std::string text_;
};

}  // namespace omba::exporter
