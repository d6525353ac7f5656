// Fuzz target: the credentials of an Authorization header, as BasicCredentials reads them, against
// a reading of its own with a plain base64 table (RFC 4648's alphabet).
// - A header is "Basic" in any case, one or more spaces, then the base64 of "USER:PASSWORD" (spaces
//   after it count for nothing): its length a multiple of four, the alphabet only, then at most two
//   "=" that make up the last four. Bits that the padding leaves over are not looked at. It gives
//   the user up to the first colon and the password after it; any other header gives nothing.
// - The header made of a user (with no colon) and a password, with the scheme in any case and
//   any number of spaces, gives back that user and that password.
// The input: a byte of flags, then the user and the password, split at the first 0xFF byte; the
// input as it is is also read as a header.

#include "BasicAuth.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

using Credentials = std::optional<std::pair<std::string, std::string>>;

void Check(bool condition) {
    if (!condition) std::abort();
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's value in the alphabet, or -1.
constexpr std::array<int, 256> kValues = [] {
    std::array<int, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
    return values;
}();

std::optional<std::string> Decode(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    if (padding > 2) return std::nullopt;
    std::string decoded;
    unsigned bits = 0;
    int held = 0;  // bits in `bits` not yet given out
    for (const char c : text.substr(0, text.size() - padding)) {
        const int value = kValues[static_cast<unsigned char>(c)];
        if (value < 0) return std::nullopt;
        bits = (bits << 6 | static_cast<unsigned>(value)) & 0xFFFF;
        held += 6;
        if (held >= 8) {
            held -= 8;
            decoded.push_back(static_cast<char>(bits >> held & 0xFF));
        }
    }
    return decoded;
}

std::string Encode(std::string_view bytes) {
    std::string encoded;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned group = 0;
        for (std::size_t j = 0; j < 3; ++j) {
            group = group << 8 | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        }
        for (std::size_t j = 0; j < 4; ++j) encoded.push_back(j <= n ? kAlphabet[group >> (18 - 6 * j) & 63] : '=');
    }
    return encoded;
}

Credentials Expected(std::string_view header) {
    if (header.size() < 6 || header[5] != ' ') return std::nullopt;
    std::string scheme(header.substr(0, 5));
    for (char& c : scheme) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (scheme != "basic") return std::nullopt;
    std::string_view encoded = header.substr(6);
    while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
    while (!encoded.empty() && encoded.back() == ' ') encoded.remove_suffix(1);
    const std::optional<std::string> decoded = Decode(encoded);
    if (!decoded) return std::nullopt;
    const std::size_t colon = decoded->find(':');
    if (colon == std::string::npos) return std::nullopt;
    return std::pair{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Check(omba::http::BasicCredentials(input) == Expected(input));
    if (size == 0) return 0;

    const unsigned flags = data[0];
    const std::string_view rest = input.substr(1);
    const std::size_t split = rest.find('\xFF');
    std::string user(rest.substr(0, split));
    const std::string password(split == std::string_view::npos ? std::string_view() : rest.substr(split + 1));
    for (char& c : user) c = c == ':' ? '.' : c;
    // "Basic", "BASIC" or "basic", and one to four spaces before the credentials and none to three after.
    const char* schemes[] = {"Basic", "BASIC", "basic", "bAsIc"};
    const std::string header = std::string(schemes[flags & 3]) + std::string(1 + (flags >> 2 & 3), ' ') +
                               Encode(user + ':' + password) + std::string(flags >> 4 & 3, ' ');
    Check(Decode(Encode(user + ':' + password)) == user + ':' + password);
    Check(omba::http::BasicCredentials(header) == std::pair{user, password});
    return 0;
}
