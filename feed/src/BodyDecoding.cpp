#include "BodyDecoding.h"

#include "Iconv.h"
#include "TextSafety.h"
#include "omba/common/Utf8.h"
#include "omba/feed/FeedError.h"
#include "omba/feed/Warnings.h"

#include <algorithm>
#include <cctype>

namespace omba {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
constexpr std::string_view kUtf32LeBom("\xFF\xFE\0\0", 4);
constexpr std::string_view kUtf32BeBom("\0\0\xFE\xFF", 4);
constexpr std::string_view kUtf8ReplacementCharacter = "\xEF\xBF\xBD";

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool IsHeaderSpace(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimHeaderSpace(std::string_view text) {
    while (!text.empty() && IsHeaderSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsHeaderSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The value of the encoding pseudo-attribute of an XML declaration at the very start of the body,
// read from its ASCII bytes; empty when there is none. Only "<?xml" followed by white space opens
// a declaration: "<?xml-stylesheet ...?>" is a processing instruction.
std::string DeclaredEncoding(std::string_view body) {
    if (!body.starts_with("<?xml") || body.size() < 6 || std::string_view(" \t\r\n").find(body[5]) == std::string_view::npos) {
        return {};
    }
    const std::size_t end = body.find("?>");
    const std::string_view declaration = body.substr(0, end);
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return {};
    at += 8;
    while (at < declaration.size() && std::isspace(static_cast<unsigned char>(declaration[at]))) ++at;
    if (at >= declaration.size() || declaration[at] != '=') return {};
    ++at;
    while (at < declaration.size() && std::isspace(static_cast<unsigned char>(declaration[at]))) ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
    const char quote = declaration[at++];
    const std::size_t close = declaration.find(quote, at);
    if (close == std::string_view::npos) return {};
    return std::string(declaration.substr(at, close - at));
}

// How many bytes one undecodable unit of the encoding takes, so that decoding resumes in step.
std::size_t UnitSizeOf(const std::string& lowerEncoding) {
    if (lowerEncoding.starts_with("utf-32") || lowerEncoding.starts_with("ucs-4")) return 4;
    if (lowerEncoding.starts_with("utf-16") || lowerEncoding.starts_with("ucs-2")) return 2;
    return 1;
}

// Decodes `body`, or the part of `owned` from `from` on when `owned` is given: text that is
// already valid UTF-8 is kept as it is, without a copy.
std::string DecodeAs(std::string_view body, const std::string& encoding, std::string* owned = nullptr,
                     std::size_t from = 0) {
    const std::string lower = Lower(encoding);
    std::string text;
    if (lower == "utf-8" || lower == "utf8") {
        if (IsValidUtf8(body)) {
            if (owned != nullptr) {
                text = std::move(*owned);
                text.erase(0, from);
            } else {
                text.assign(body);
            }
        } else {
            text = ConvertLenient(body, "UTF-8", "UTF-8", 1, kUtf8ReplacementCharacter);
        }
    } else {
        auto converted = ConvertLenientIfKnown(body, encoding.c_str(), "UTF-8", UnitSizeOf(lower),
                                               kUtf8ReplacementCharacter);
        if (!converted) {
            throw FeedError(FeedError::Kind::Encoding, std::string(kUnknownEncodingMessage) + "\"" +
                                                           QuoteServerText(encoding, kMaxQuotedCodePoints) + "\"");
        }
        text = std::move(*converted);
    }
    if (std::string_view(text).starts_with(kUtf8Bom)) text.erase(0, kUtf8Bom.size());
    return text;
}

}  // namespace

std::string CharsetOf(std::string_view contentType) {
    // A quoted string may hold ';' and '=' ("a;charset=x"), and a backslash escapes the character
    // after it: parameters end at a ';' outside quotes.
    const auto parameterEnd = [contentType](std::size_t from) {
        bool quoted = false;
        for (std::size_t at = from; at < contentType.size(); ++at) {
            const char c = contentType[at];
            if (quoted && c == '\\') {
                ++at;
            } else if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && c == ';') {
                return at;
            }
        }
        return std::string_view::npos;
    };
    std::size_t at = parameterEnd(0);
    while (at != std::string_view::npos) {
        const std::size_t next = parameterEnd(at + 1);
        const std::string_view parameter = TrimHeaderSpace(contentType.substr(at + 1, next - at - 1));
        const std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos && Lower(TrimHeaderSpace(parameter.substr(0, equals))) == "charset") {
            const std::string_view value = TrimHeaderSpace(parameter.substr(equals + 1));
            if (value.size() < 2 || value.front() != '"') return std::string(value);
            std::string unquoted;
            for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                unquoted += value[i];
            }
            return unquoted;
        }
        at = next;
    }
    return {};
}

namespace {

// Decodes `body`; when `owned` holds it, text that is already valid UTF-8 is taken from there.
std::string Decode(std::string_view body, std::string_view contentType, std::string* owned) {
    if (const std::string charset = CharsetOf(contentType); !charset.empty()) return DecodeAs(body, charset, owned);

    if (body.starts_with(kUtf8Bom)) return DecodeAs(body.substr(kUtf8Bom.size()), "UTF-8", owned, kUtf8Bom.size());
    // The UTF-32 marks first: the little-endian one begins with the UTF-16 one.
    if (body.starts_with(kUtf32LeBom)) return DecodeAs(body.substr(kUtf32LeBom.size()), "UTF-32LE");
    if (body.starts_with(kUtf32BeBom)) return DecodeAs(body.substr(kUtf32BeBom.size()), "UTF-32BE");
    if (body.starts_with(kUtf16LeBom)) return DecodeAs(body.substr(kUtf16LeBom.size()), "UTF-16LE");
    if (body.starts_with(kUtf16BeBom)) return DecodeAs(body.substr(kUtf16BeBom.size()), "UTF-16BE");

    // A UTF-16 declaration without a byte-order mark shows in the order of its zero bytes.
    if (body.starts_with(std::string_view("<\0?\0", 4))) return DecodeAs(body, "UTF-16LE");
    if (body.starts_with(std::string_view("\0<\0?", 4))) return DecodeAs(body, "UTF-16BE");

    const std::string declared = DeclaredEncoding(body);
    if (!declared.empty()) {
        // A declaration read from ASCII bytes cannot truly name UTF-16 or UTF-32 (those were
        // handled above): such a body is taken as the UTF-8 it then must be.
        const std::size_t unit = UnitSizeOf(Lower(declared));
        return DecodeAs(body, unit == 1 ? declared : std::string("UTF-8"), owned);
    }
    return DecodeAs(body, "UTF-8", owned);
}

// Utf8BodySkip of a body without a charset: its head decides.
std::optional<std::size_t> Utf8SkipByHead(std::string_view head) {
    if (head.starts_with(kUtf8Bom)) {
        // The mark is dropped, and so is a second one that the decoded text would start with.
        return head.substr(kUtf8Bom.size()).starts_with(kUtf8Bom) ? 2 * kUtf8Bom.size() : kUtf8Bom.size();
    }
    if (head.starts_with(kUtf32LeBom) || head.starts_with(kUtf32BeBom) || head.starts_with(kUtf16LeBom) ||
        head.starts_with(kUtf16BeBom) || head.starts_with(std::string_view("<\0?\0", 4)) ||
        head.starts_with(std::string_view("\0<\0?", 4))) {
        return std::nullopt;
    }
    if (head.starts_with("<?xml") && head.find("?>") == std::string_view::npos) return std::nullopt;
    const std::string declared = Lower(DeclaredEncoding(head));
    if (declared.empty() || declared == "utf-8" || declared == "utf8" || UnitSizeOf(declared) != 1) return 0;
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> Utf8BodySkip(std::string_view head, std::string_view contentType) {
    const std::string charset = Lower(CharsetOf(contentType));
    if (charset.empty()) return Utf8SkipByHead(head);
    if (charset != "utf-8" && charset != "utf8") return std::nullopt;
    // A charset keeps the text as it is, but for one byte-order mark at its start.
    return head.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
}

std::string DecodeBody(std::string_view body, std::string_view contentType) {
    return Decode(body, contentType, nullptr);
}

std::string DecodeOwnedBody(std::string&& body, std::string_view contentType) {
    return Decode(body, contentType, &body);
}

}  // namespace omba
