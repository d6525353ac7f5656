#pragma once

#include "Iconv.h"

#include <array>
#include <string>
#include <string_view>

namespace omba {

// How the description of a body in an encoding that this system cannot convert begins.
inline constexpr std::string_view kUnknownEncodingMessage = "la risposta usa una codifica dei caratteri sconosciuta: ";
// Every beginning of a description that decoding throws.
inline constexpr std::array kDecodingMessages = {kUnknownEncodingMessage, kUnsupportedEncodingMessage};

// Decodes an answer body into UTF-8 text, choosing the encoding in RFC 7303's order: the charset
// of the Content-Type header, else a byte-order mark, else the encoding of the XML declaration,
// else UTF-8. Bytes that are invalid in that encoding become U+FFFD and a leading byte-order mark
// is dropped. Throws FeedError(Encoding) for an encoding this system cannot convert.
std::string DecodeBody(std::string_view body, std::string_view contentType);

// DecodeBody of a body that the caller hands over: text that is already valid UTF-8 is returned
// as it is, with no copy.
std::string DecodeOwnedBody(std::string&& body, std::string_view contentType);

// The charset parameter of a Content-Type header value, without quotes; empty when it has none.
std::string CharsetOf(std::string_view contentType);

}  // namespace omba
