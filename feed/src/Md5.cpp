#include "omba/feed/Md5.h"

#include "Iconv.h"
#include "omba/common/Utf8.h"
#include "omba/feed/FeedError.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace omba {
namespace {

[[noreturn]] void RaiseMessageOverflow() {
    throw DigestOverflowError();
}

// OpenSSL's EVP interface is safe on several threads at once (1.1 and later): each digest has a
// context of its own, and EVP_md5() is a constant.
struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

[[noreturn]] void RaiseDigestFailure() {
    throw FeedError(FeedError::Kind::Digest, "calcolo MD5 non riuscito");
}

std::string HexOf(const unsigned char* digest) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text(32, '0');
    for (unsigned int i = 0; i < 16; ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace

FeedError DigestOverflowError() {
    return FeedError(FeedError::Kind::Overflow, "overflow: il messaggio da cifrare supera il limite di " +
                                                    std::to_string(kDigestMessageMaxBytes) + " byte");
}

std::string DigestBytes(std::span<const std::uint8_t> bytes, std::int32_t count) {
    if (count >= kDigestMessageLimit) RaiseMessageOverflow();
    if (count < 0 || static_cast<std::size_t>(count) > bytes.size()) {
        throw FeedError(FeedError::Kind::Argument,
                        "numero di byte da cifrare fuori dall'intervallo consentito");
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), static_cast<std::size_t>(count), digest, &length, EVP_md5(), nullptr) != 1 ||
        length != 16) {
        RaiseDigestFailure();
    }
    return HexOf(digest);
}

std::string DigestText(std::string_view text) {
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) RaiseDigestFailure();
    std::size_t size = 0;
    ConvertToWindows1252(text, [&](std::string_view bytes) {
        size += bytes.size();
        if (size >= static_cast<std::size_t>(kDigestMessageLimit)) RaiseMessageOverflow();
        if (EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1) RaiseDigestFailure();
    });
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != 16) RaiseDigestFailure();
    return HexOf(digest);
}

void Windows1252Counter::Add(std::string_view piece) {
    std::string joined;
    std::string_view text = piece;
    if (!pending_.empty()) {
        joined = pending_ + std::string(piece);
        pending_.clear();
        text = joined;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++count_;
            ++at;
            continue;
        }
        const std::string_view rest = text.substr(at);
        const std::size_t length = Utf8SequenceLength(rest);
        if (length == 0 && IsUtf8Prefix(rest)) {
            pending_.assign(rest);  // the start of a character that the next piece may complete
            return;
        }
        ++count_;  // one character, or one byte that begins none: one "?" either way
        at += length == 0 ? 1 : length;
    }
}

}  // namespace omba
