#pragma once

#include "Iconv.h"

#include <array>
#include <cstddef>
#include <optional>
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

// For a body that came with `contentType` (empty for none) of which `head` is the start (at least
// its first 64 KiB, or all of it): when DecodeBody would read it as UTF-8, how many bytes of
// byte-order marks it drops from its start; nothing when it would convert it from another
// encoding, or when the head cannot tell (an XML declaration that does not end in it). The
// charset of the Content-Type, when it has one, decides; else the head does.
std::optional<std::size_t> Utf8BodySkip(std::string_view head, std::string_view contentType);

// The charset parameter of a Content-Type header value, without quotes; empty when it has none.
std::string CharsetOf(std::string_view contentType);

}  // namespace omba
