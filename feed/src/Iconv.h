#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace omba {

// How the description of an encoding that iconv does not know begins.
inline constexpr std::string_view kUnsupportedEncodingMessage = "codifica dei caratteri non supportata: ";

// Converts text between two iconv encodings without ever failing on the data: each input unit
// that cannot be converted is replaced. `unitSize` is how many input bytes one undecodable unit
// occupies (1 for byte encodings, 2 for UTF-16, 4 for UTF-32); `replacement` is written in the
// target encoding. Throws FeedError(Encoding) when iconv does not know an encoding name.
std::string ConvertLenient(std::string_view input, const char* fromEncoding, const char* toEncoding,
                           std::size_t unitSize, std::string_view replacement);

// ConvertLenient of a piece of text that goes on in a next piece: a sequence cut short at its end
// is not replaced but left unconverted, and `open` is set to how many bytes it holds (0 when
// none), for the caller to put before the next piece. Converted piece by piece so, a text gives
// what ConvertLenient gives of it whole.
std::string ConvertLenientPiece(std::string_view input, const char* fromEncoding, const char* toEncoding,
                                std::size_t unitSize, std::string_view replacement, std::size_t& open);

// ConvertLenient, or nothing when iconv does not know an encoding name.
std::optional<std::string> ConvertLenientIfKnown(std::string_view input, const char* fromEncoding,
                                                 const char* toEncoding, std::size_t unitSize,
                                                 std::string_view replacement);

// Converts UTF-8 text to Windows-1252 in one pass, handing the bytes to `sink` a block at a time
// (so that a long text is never held twice). Each character Windows-1252 cannot hold, and each
// byte that begins no well-formed UTF-8 sequence, becomes one "?"; a sequence cut short at the
// end becomes one "?". Returns the number of bytes produced.
std::size_t ConvertToWindows1252(std::string_view utf8, const std::function<void(std::string_view)>& sink);

}  // namespace omba

namespace omba {

// The whole text converted as ConvertToWindows1252 does.
std::string ToWindows1252(std::string_view utf8);

}  // namespace omba
