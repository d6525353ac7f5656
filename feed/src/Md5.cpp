#include "omba/feed/Md5.h"

#include "DigestBytes.h"
#include "Iconv.h"
#include "omba/common/Utf8.h"
#include "omba/feed/FeedError.h"

#include <nettle/md5.h>

#include <cstdint>

namespace omba {
namespace {

[[noreturn]] void RaiseMessageOverflow() {
    throw DigestOverflowError();
}

// Nettle's MD5 needs no set-up at all: its state is a plain structure on the stack, and nothing
// is shared between threads. (OpenSSL's EVP would fetch a provider on its first digest, about
// 3 ms of a query's start; see bench/README.md.)
class Md5 {
public:
    Md5() { md5_init(&context_); }
    void Update(const void* bytes, std::size_t size) { md5_update(&context_, size, static_cast<const std::uint8_t*>(bytes)); }
    std::string HexDigest() {
        std::uint8_t digest[MD5_DIGEST_SIZE];
        md5_digest(&context_, MD5_DIGEST_SIZE, digest);
        return HexOf(digest);
    }

private:
    static std::string HexOf(const std::uint8_t* digest);
    md5_ctx context_{};
};

std::string Md5::HexOf(const std::uint8_t* digest) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text(32, '0');
    for (unsigned int i = 0; i < MD5_DIGEST_SIZE; ++i) {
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

    Md5 md5;
    md5.Update(bytes.data(), static_cast<std::size_t>(count));
    return md5.HexDigest();
}

std::string DigestText(std::string_view text) {
    Md5 md5;
    std::size_t size = 0;
    ConvertToWindows1252(text, [&](std::string_view bytes) {
        size += bytes.size();
        if (size >= static_cast<std::size_t>(kDigestMessageLimit)) RaiseMessageOverflow();
        md5.Update(bytes.data(), bytes.size());
    });
    return md5.HexDigest();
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
