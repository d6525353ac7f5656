#include "RequestFraming.h"

#include <strings.h>

namespace omba::http {
namespace {

bool NamesEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view TrimWhitespace(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Whether a Host value is one that RFC 9112 takes, uri-host [":" port], as far as its characters
// tell: those of a name, an IPv4 address or a bracketed IPv6 literal, and the port's colon; empty
// too, for a target without an authority. Not a blank, a slash, an "@" or a second host after a
// comma and a space.
bool IsHostValue(std::string_view value) {
    constexpr std::string_view kMarks = "-._~%!$&'()*+,;=:[]";
    for (const char c : value) {
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric && kMarks.find(c) == std::string_view::npos) return false;
    }
    return true;
}

// What the Transfer-Encoding lines have told so far, read as one list.
struct Codings {
    bool plain = true;     // every coding a token, without parameters
    int chunked = 0;       // how many times "chunked" came
    bool lastChunked = false;
};

void ReadCodings(std::string_view list, Codings& codings) {
    for (;;) {
        const std::size_t comma = list.find(',');
        const std::string_view coding = TrimWhitespace(list.substr(0, comma));
        if (!coding.empty()) {
            for (const char c : coding) codings.plain = codings.plain && IsTokenChar(c);
            codings.lastChunked = NamesEqual(coding, "chunked");
            if (codings.lastChunked) ++codings.chunked;
        }
        if (comma == std::string_view::npos) return;
        list.remove_prefix(comma + 1);
    }
}

}  // namespace

bool HeadAcceptable(unsigned version, std::span<const HeadField> fields) {
    int hosts = 0;
    bool transferEncoding = false;
    Codings codings;
    for (const auto& [name, value] : fields) {
        if (NamesEqual(name, "Host")) {
            ++hosts;
            if (!IsHostValue(TrimWhitespace(value))) return false;
        }
        if (NamesEqual(name, "Transfer-Encoding")) {
            transferEncoding = true;
            ReadCodings(value, codings);
        }
    }
    if (hosts > 1 || (version >= 11 && hosts == 0)) return false;
    if (!transferEncoding) return true;
    // HTTP/1.0 knows no transfer codings: such a body's end would be anyone's guess.
    if (version < 11) return false;
    return codings.plain && codings.chunked == 1 && codings.lastChunked;
}

}  // namespace omba::http
