#include "Iconv.h"

#include "omba/common/Utf8.h"
#include "omba/feed/FeedError.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace omba {
namespace {

// One iconv descriptor, opened for one conversion and closed with it: descriptors carry shift
// state and are never shared, so conversions on several threads at once do not meet.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid()) iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// `open`, when given, is for input that goes on in a next piece: a sequence cut short at its end
// is then left unconverted, and `open` says how many bytes it holds.
std::string ConvertWith(const IconvHandle& cd, std::string_view input, std::size_t unitSize,
                        std::string_view replacement, std::size_t* open = nullptr) {
    std::string out;
    out.resize(input.size() + input.size() / 2 + 16);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t used = 0;

    auto appendRaw = [&](std::string_view bytes) {
        if (out.size() - used < bytes.size()) out.resize(used + bytes.size() + out.size() / 2 + 16);
        out.replace(used, bytes.size(), bytes);
        used += bytes.size();
    };

    // One pass over the input, then one call with no input to flush any shift state.
    bool flushing = false;
    for (;;) {
        char* dst = out.data() + used;
        std::size_t dstLeft = out.size() - used;
        std::size_t rc = flushing ? iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft)
                                  : iconv(cd.get(), &in, &inLeft, &dst, &dstLeft);
        used = static_cast<std::size_t>(dst - out.data());
        if (rc != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2 + 16);
        } else if (errno == EILSEQ) {
            appendRaw(replacement);
            std::size_t skip = unitSize < inLeft ? unitSize : inLeft;
            in += skip;
            inLeft -= skip;
        } else if (open != nullptr) {  // EINVAL: the input ends inside a sequence, which goes on
            *open = inLeft;
            break;
        } else {  // EINVAL: the input ends inside a sequence
            appendRaw(replacement);
            in += inLeft;
            inLeft = 0;
        }
    }
    out.resize(used);
    return out;
}

}  // namespace

std::optional<std::string> ConvertLenientIfKnown(std::string_view input, const char* fromEncoding,
                                                 const char* toEncoding, std::size_t unitSize,
                                                 std::string_view replacement) {
    const IconvHandle cd(toEncoding, fromEncoding);
    if (!cd.valid()) return std::nullopt;
    return ConvertWith(cd, input, unitSize, replacement);
}

std::string ConvertLenientPiece(std::string_view input, const char* fromEncoding, const char* toEncoding,
                                std::size_t unitSize, std::string_view replacement, std::size_t& open) {
    open = 0;
    const IconvHandle cd(toEncoding, fromEncoding);
    if (!cd.valid()) {
        throw FeedError(FeedError::Kind::Encoding,
                        std::string(kUnsupportedEncodingMessage) + "\"" + fromEncoding + "\"");
    }
    return ConvertWith(cd, input, unitSize, replacement, &open);
}

std::string ConvertLenient(std::string_view input, const char* fromEncoding, const char* toEncoding,
                           std::size_t unitSize, std::string_view replacement) {
    auto converted = ConvertLenientIfKnown(input, fromEncoding, toEncoding, unitSize, replacement);
    if (!converted) {
        throw FeedError(FeedError::Kind::Encoding,
                        std::string(kUnsupportedEncodingMessage) + "\"" + fromEncoding + "\"");
    }
    return std::move(*converted);
}

namespace {

// Where the first Unicode tag character (U+E0000 to U+E007F: F3 A0 80 80 to F3 A0 81 BF) of a
// UTF-8 text at or after `from` begins, or npos.
std::size_t TagCharacterAt(std::string_view text, std::size_t from) {
    for (std::size_t at = text.find('\xF3', from); at != std::string_view::npos; at = text.find('\xF3', at + 1)) {
        if (at + 4 > text.size()) break;
        const auto third = static_cast<unsigned char>(text[at + 2]);
        const auto fourth = static_cast<unsigned char>(text[at + 3]);
        if (text[at + 1] == '\xA0' && (third == 0x80 || third == 0x81) && fourth >= 0x80 && fourth <= 0xBF) return at;
    }
    return std::string_view::npos;
}

}  // namespace

std::size_t ConvertToWindows1252(std::string_view utf8, const std::function<void(std::string_view)>& sink) {
    // ASCII text is the same bytes in both encodings: no converter needs loading for it (iconv's
    // first use loads a module of its own, a good part of a query's start). Only for texts the size
    // of credentials: a long text goes through iconv, which converts it faster than it is scanned.
    constexpr std::size_t kShortText = 64 * 1024;
    if (utf8.size() <= kShortText &&
        std::ranges::all_of(utf8, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        if (!utf8.empty()) sink(utf8);
        return utf8.size();
    }
    const IconvHandle cd("WINDOWS-1252", "UTF-8");
    if (!cd.valid()) throw FeedError(FeedError::Kind::Encoding, std::string(kUnsupportedEncodingMessage) + "\"WINDOWS-1252\"");

    std::array<char, 64 * 1024> block;
    std::size_t produced = 0;
    std::size_t used = 0;
    auto flush = [&] {
        if (used == 0) return;
        sink(std::string_view(block.data(), used));
        produced += used;
        used = 0;
    };

    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    // glibc's iconv drops a Unicode tag character (U+E0000 to U+E007F) without a word: it is one
    // "?" like any other character that Windows-1252 lacks, and iconv never sees one.
    std::size_t nextTag = TagCharacterAt(utf8, 0);
    while (inLeft > 0) {
        const std::size_t at = utf8.size() - inLeft;
        if (nextTag != std::string_view::npos && nextTag < at) nextTag = TagCharacterAt(utf8, at);
        const std::size_t tag = nextTag == std::string_view::npos ? nextTag : nextTag - at;
        if (tag == 0) {
            if (used == block.size()) flush();
            block[used++] = '?';
            in += 4;
            inLeft -= 4;
            continue;
        }
        std::size_t segmentLeft = tag == std::string_view::npos ? inLeft : tag;
        const std::size_t segment = segmentLeft;
        char* dst = block.data() + used;
        std::size_t dstLeft = block.size() - used;
        const std::size_t rc = iconv(cd.get(), &in, &segmentLeft, &dst, &dstLeft);
        inLeft -= segment - segmentLeft;
        used = static_cast<std::size_t>(dst - block.data());
        if (rc != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) {
            flush();
            continue;
        }
        if (used == block.size()) flush();
        block[used++] = '?';
        const std::string_view rest(in, inLeft);
        if (errno == EINVAL && IsUtf8Prefix(rest)) {
            // The text ends inside a character: its start is one "?".
            in += inLeft;
            inLeft = 0;
        } else {
            // Either a well-formed character that Windows-1252 lacks, skipped whole, or a byte that
            // begins no well-formed sequence (iconv may call an invalid tail incomplete), skipped
            // alone.
            const std::size_t length = Utf8SequenceLength(rest);
            const std::size_t skip = length == 0 ? 1 : length;
            in += skip;
            inLeft -= skip;
        }
    }
    flush();
    return produced;
}

std::string ToWindows1252(std::string_view utf8) {
    std::string bytes;
    ConvertToWindows1252(utf8, [&](std::string_view block) { bytes.append(block); });
    return bytes;
}

}  // namespace omba
