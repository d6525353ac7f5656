/*
 * Computes the upper-case hexadecimal MD5 of text or raw bytes. DigestText first converts UTF-8 to
 * Windows-1252, then hands the bytes to DigestBytes, so length limits apply to the converted size.
 * Failures leave as FeedError.
 */
#include "feed/Md5.h"

#include "feed/FeedError.h"
#include "feed/Iconv.h"

#include <openssl/evp.h>

namespace omba {
namespace {

[[noreturn]] void RaiseMessageOverflow() {
    throw FeedError(FeedError::Kind::Overflow,
                    "overflow: il messaggio da cifrare supera il limite di 268435454 byte");
}

}  // namespace

std::string DigestBytes(std::span<const std::uint8_t> bytes, std::int32_t count) {
    // Tested before the range, so a huge count over a short span reports Overflow, not Argument.
    if (count >= kDigestMessageLimit) RaiseMessageOverflow();
    if (count < 0 || static_cast<std::size_t>(count) > bytes.size()) {
        throw FeedError(FeedError::Kind::Argument,
                        "numero di byte da cifrare fuori dall'intervallo consentito");
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The loop below reads exactly 16 digest bytes, hence the check on length.
    if (EVP_Digest(bytes.data(), static_cast<std::size_t>(count), digest, &length, EVP_md5(), nullptr) != 1 ||
        length != 16) {
        throw FeedError(FeedError::Kind::Argument, "calcolo MD5 non riuscito");
    }

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text(32, '0');
    for (unsigned int i = 0; i < 16; ++i) {
        // High half first: the byte 0x3A becomes "3" and "A".
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return text;
}

std::string ToWindows1252(std::string_view text) {
    if (text.empty()) return {};
    // Through UTF-32 so that an invalid UTF-8 byte and a character Windows-1252 lacks are told
    // apart: each ends as a single "?", as the Windows conversion writes it.
    static constexpr char kReplacementCharacter[] = {'\xFD', '\xFF', '\0', '\0'};
    // An invalid byte becomes U+FFFD, written here in little-endian order, which Windows-1252
    // lacks as well.
    const std::string wide =
        ConvertLenient(text, "UTF-8", "UTF-32LE", 1, std::string_view(kReplacementCharacter, 4));
    // Units of 4 bytes make a character that takes three bytes in UTF-8 end as one "?", not three.
    return ConvertLenient(wide, "UTF-32LE", "WINDOWS-1252", 4, "?");
}

std::string DigestText(std::string_view text) {
    const std::string ansi = ToWindows1252(text);
    // Checked while still a size_t, because the cast to int32_t could turn a larger size into a
    // small or negative count.
    if (ansi.size() >= static_cast<std::size_t>(kDigestMessageLimit)) RaiseMessageOverflow();
    return DigestBytes(std::span(reinterpret_cast<const std::uint8_t*>(ansi.data()), ansi.size()),
                       static_cast<std::int32_t>(ansi.size()));
}

}  // namespace omba
