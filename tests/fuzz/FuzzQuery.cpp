// Fuzz target: the request address built from four arbitrary texts always holds exactly the keys
// cc, up and imei, in this order, and each value decodes back to what was given; and the digest
// is MD5 of user name and password in Windows-1252, as this test's own table of the code page
// encodes them.

#include "FeedAddress.h"
#include "Utf8Model.h"
#include "omba/feed/Md5.h"
#include "omba/feed/Query.h"

#include <curl/curl.h>
#include <nettle/md5.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using omba::fuzz::Decoded;
using omba::fuzz::DecodeAt;

void Check(bool condition) {
    if (!condition) std::abort();
}

// The length that curl reports, not the terminating zero, bounds the copy, so a value with a %00
// in it comes back whole. The buffer belongs to curl, hence curl_free as its deleter.
std::string Decode(const std::string& encoded) {
    int length = 0;
    std::unique_ptr<char, decltype(&curl_free)> decoded(
        curl_easy_unescape(nullptr, encoded.data(), static_cast<int>(encoded.size()), &length), &curl_free);
    Check(decoded != nullptr);
    return std::string(decoded.get(), static_cast<std::size_t>(length));
}

// Windows-1252 beyond ASCII and Latin-1: the code points of bytes 0x80 to 0x9F. Five of those
// bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for no character, so U+0081 and its like have no byte.
const std::map<char32_t, unsigned char>& Windows1252Table() {
    static const std::map<char32_t, unsigned char> table = [] {
        std::map<char32_t, unsigned char> bytes;
        for (char32_t c = 0; c < 0x80; ++c) bytes[c] = static_cast<unsigned char>(c);
        for (char32_t c = 0xA0; c <= 0xFF; ++c) bytes[c] = static_cast<unsigned char>(c);
        const char32_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                   0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
        for (int i = 0; i < 32; ++i) {
            if (high[i] != 0) bytes[high[i]] = static_cast<unsigned char>(0x80 + i);
        }
        return bytes;
    }();
    return table;
}

// The text in Windows-1252: a character the code page lacks is "?", a byte that begins no
// character is "?" on its own, and a character cut short by the text's end is one "?".
std::string ToWindows1252Model(const std::string& text) {
    std::string bytes;
    for (std::size_t at = 0; at < text.size();) {
        bool cutShort = false;
        const std::optional<Decoded> decoded = DecodeAt(text, at, cutShort);
        if (decoded) {
            const auto found = Windows1252Table().find(decoded->codePoint);
            bytes += found != Windows1252Table().end() ? static_cast<char>(found->second) : '?';
            at += decoded->length;
        } else {
            bytes += '?';
            at = cutShort ? text.size() : at + 1;
        }
    }
    return bytes;
}

std::string Md5Hex(const std::string& bytes) {
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&context, MD5_DIGEST_SIZE, digest);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (const std::uint8_t b : digest) {
        hex += kHex[b >> 4];
        hex += kHex[b & 0x0F];
    }
    return hex;
}

// Splits the input at its 0xFF bytes into up to four texts.
std::vector<std::string> FourTexts(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> texts(1);
    for (std::size_t i = 0; i < size; ++i) {
        // Only the first three 0xFF bytes separate texts; later ones stay in the fourth text as
        // data, so that bytes above 0x7F get encoded too. The bytes 41 FF 42 give "A", "B" and two
        // empty texts.
        if (data[i] == 0xFF && texts.size() < 4) {
            texts.emplace_back();
        } else {
            texts.back() += static_cast<char>(data[i]);
        }
    }
    texts.resize(4);
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> texts = FourTexts(data, size);
    const std::string& company = texts[0];
    const std::string& imei = texts[3];
    const std::string digest = omba::DigestText(texts[1] + texts[2]);
    Check(digest.size() == 32 && digest.find_first_not_of("0123456789ABCDEF") == std::string::npos);
    Check(digest == Md5Hex(ToWindows1252Model(texts[1] + texts[2])));
    Check(omba::MakeCredentials(company, texts[1], texts[2]).digest == digest);

    const std::string base = "http://feed.example/feed/CurrentValues.aspx";
    const std::string address = omba::BuildFeedAddress(base, company, digest, imei);
    Check(address.rfind(base + "?", 0) == 0);
    const std::string query = address.substr(base.size() + 1);
    Check(query.find_first_of("?# ") == std::string::npos);

    std::vector<std::string> pairs(1);
    for (char c : query) {
        if (c == '&') {
            pairs.emplace_back();
        } else {
            pairs.back() += c;
        }
    }
    Check(pairs.size() == 3);
    const char* keys[] = {"cc=", "up=", "imei="};
    const std::string* values[] = {&company, &digest, &imei};
    for (int i = 0; i < 3; ++i) {
        Check(pairs[i].rfind(keys[i], 0) == 0);
        const std::string encoded = pairs[i].substr(std::string(keys[i]).size());
        Check(encoded.find('=') == std::string::npos);
        Check(Decode(encoded) == *values[i]);
    }
    return 0;
}
