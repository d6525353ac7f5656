#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace omba {

// The most code points of a server's text that a warning quotes.
inline constexpr std::size_t kMaxQuotedCodePoints = 4000;

// True when UTF-8 text holds a character that could drive a terminal: a C0 control other than
// TAB, LF and the CR of a CR LF pair, or a C1 control (U+0080 to U+009F).
bool HasControlCharacters(std::string_view text);

// The text with each such character replaced by U+FFFD.
std::string ReplaceControlCharacters(std::string_view text);

// Text that came from a server, ready to be quoted in a warning: control characters replaced,
// and, past `maxCodePoints`, cut on a character boundary with an Italian note of its full length.
std::string QuoteServerText(std::string_view text, std::size_t maxCodePoints);

// Removes whatever stands between "//" and the next "@" within the same host part: the
// credentials of an address, even of one that no URL parser would read.
std::string RemoveCredentials(std::string_view text);

}  // namespace omba
