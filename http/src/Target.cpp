/*
 * Takes a raw request target apart into a decoded path and a list of decoded key and value pairs.
 * SplitTarget cuts first, at the first ? and then at & and =, and only then hands each part to
 * PercentDecode, so an escaped separator such as %26 stays inside its value. Parameters keep their
 * order, and a repeated key gives an entry for each occurrence.
 */
#include "Target.h"

#include <strings.h>

namespace omba::http {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string PercentDecode(std::string_view text, bool query) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie within the text: in %41 the last index is i + 2, and 4 * 16 + 1
        // gives byte 65, an A. When the test fails, only the percent sign is copied and the scan
        // goes on right after it.
        if (c == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(query && c == '+' ? ' ' : c);
    }
    return decoded;
}

void SplitTarget(std::string_view target, std::string& path, std::vector<std::pair<std::string, std::string>>& params) {
    // The absolute form, "http://HOST:PORT/PATH?QUERY", which a server must take too: its path
    // ("/" when it has none) and its query.
    std::string origin;
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (target.size() >= scheme.size() && strncasecmp(target.data(), scheme.data(), scheme.size()) == 0) {
            const std::size_t start = target.find_first_of("/?", scheme.size());
            const std::string_view rest = start == std::string_view::npos ? std::string_view() : target.substr(start);
            if (!rest.starts_with('/')) origin.push_back('/');
            origin.append(rest);
            // From here target views origin, which is declared outside the loop so that it
            // outlives the parsing below.
            target = origin;
            break;
        }
    }
    const std::size_t question = target.find('?');
    path = PercentDecode(target.substr(0, question), false);
    params.clear();
    if (question == std::string_view::npos) return;
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Empty pieces give no parameter: a=1&&b yields a with 1 and b with an empty value.
        if (piece.empty()) continue;
        const std::size_t equals = piece.find('=');
        params.emplace_back(PercentDecode(piece.substr(0, equals), true),
                            equals == std::string_view::npos ? std::string() : PercentDecode(piece.substr(equals + 1), true));
    }
}

}  // namespace omba::http
