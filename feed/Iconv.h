#pragma once

#include <string>
#include <string_view>

namespace omba {

// Converts text between two iconv encodings without ever failing on the data: each input unit
// that cannot be converted is replaced. `unitSize` is how many input bytes one undecodable unit
// occupies (1 for byte encodings, 2 for UTF-16, 4 for UTF-32); `replacement` is written in the
// target encoding. Throws FeedError(Encoding) only when iconv does not know an encoding name.
std::string ConvertLenient(std::string_view input, const char* fromEncoding, const char* toEncoding,
                           std::size_t unitSize, std::string_view replacement);

// True when iconv can convert from `encoding` to UTF-8.
bool IconvKnows(const char* encoding);

}  // namespace omba
