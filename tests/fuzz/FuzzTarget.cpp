// Fuzz target: a request target taken apart as the HTTP front takes it.
// - Whatever PercentDecode gives, percent-encoded again (every byte but the unreserved ones),
//   decodes to the same, in a path and in a query; and so does any text at all.
// - A query built of an imei value and other parameters, all encoded, splits back into exactly
//   those parameters in order, with one imei among them holding the value, in the origin form and
//   in the absolute form.
// - That value, put into the feed's address as the exporter puts it, reaches the feed the same way:
//   the address's query splits into cc, up and one imei that holds it.
// The input: a byte of flags, then texts split at 0xFF bytes: the imei value first, then the
// other parameters' keys and values in turn.

#include "FeedAddress.h"
#include "Target.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// RFC 3986: every byte but the unreserved ones as "%" and two upper-case hexadecimal digits.
std::string Encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (Unreserved(byte)) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0xF]);
        }
    }
    return encoded;
}

std::vector<std::string> Texts(std::string_view input) {
    std::vector<std::string> texts(1);
    for (const char c : input) {
        if (static_cast<unsigned char>(c) == 0xFF) {
            texts.emplace_back();
        } else {
            texts.back().push_back(c);
        }
    }
    return texts;
}

void CheckRoundTrips(std::string_view text) {
    for (const bool query : {false, true}) {
        Check(omba::http::PercentDecode(Encode(text), query) == text);
        const std::string decoded = omba::http::PercentDecode(text, query);
        Check(omba::http::PercentDecode(Encode(decoded), query) == decoded);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool absolute = (data[0] & 1) != 0;
    const bool imeiLast = (data[0] & 2) != 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckRoundTrips(input);

    std::vector<std::string> texts = Texts(input);
    const std::string imei = texts.front();
    // The exporter's encoding of a value into the feed's address is this same one.
    Check(omba::EncodeQueryValue(imei) == Encode(imei));

    Params expected;
    for (std::size_t i = 1; i < texts.size(); i += 2) {
        std::string key = texts[i];
        if (key == "imei") key += '_';
        expected.emplace_back(std::move(key), i + 1 < texts.size() ? texts[i + 1] : std::string());
    }
    expected.insert(imeiLast ? expected.end() : expected.begin(), {"imei", imei});
    std::string target = absolute ? "http://127.0.0.1:9877/probe?" : "/probe?";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i > 0) target += '&';
        target += Encode(expected[i].first) + '=' + Encode(expected[i].second);
    }

    std::string path;
    Params params;
    omba::http::SplitTarget(target, path, params);
    Check(path == "/probe");
    Check(params == expected);

    const std::string feed = "http://127.0.0.1:9/feed/CurrentValues.aspx";
    const std::string digest = "084E0343A0486FF05530DF6C705C8BB4";
    omba::http::SplitTarget(omba::BuildFeedAddress(feed, "OMBA", digest, imei), path, params);
    Check(path == "/feed/CurrentValues.aspx");
    Check(params == Params{{"cc", "OMBA"}, {"up", digest}, {"imei", imei}});
    return 0;
}
