/*
 * Converts text through iconv and carries on past input it rejects. ConvertLenient calls iconv in
 * a loop over one growing buffer, and after each stop it either enlarges the buffer or writes the
 * replacement and skips input. A last call flushes the converter. IconvHandle closes the
 * descriptor on every way out, exceptions included.
 */
#include "feed/Iconv.h"

#include "feed/FeedError.h"

#include <iconv.h>

#include <cerrno>

namespace omba {
namespace {

class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid()) iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    // iconv_open reports failure as -1 cast to iconv_t, not as null.
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

}  // namespace

bool IconvKnows(const char* encoding) {
    return IconvHandle("UTF-8", encoding).valid();
}

std::string ConvertLenient(std::string_view input, const char* fromEncoding, const char* toEncoding,
                           std::size_t unitSize, std::string_view replacement) {
    IconvHandle cd(toEncoding, fromEncoding);
    if (!cd.valid()) {
        throw FeedError(FeedError::Kind::Encoding,
                        std::string("codifica dei caratteri non supportata: \"") + fromEncoding + "\"");
    }

    std::string out;
    // Only a first guess, 166 bytes for an input of 100; the buffer grows when needed.
    out.resize(input.size() + input.size() / 2 + 16);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t used = 0;

    auto appendRaw = [&](std::string_view bytes) {
        if (out.size() - used < bytes.size()) out.resize(used + bytes.size() + out.size() / 2 + 16);
        // Overwrites bytes already inside the buffer, so its size stays the same and only `used`
        // moves.
        out.replace(used, bytes.size(), bytes);
        used += bytes.size();
    };

    // One pass over the input, then one call with no input to flush any shift state.
    bool flushing = false;
    for (;;) {
        // Taken afresh each round, since a resize may have moved the buffer.
        char* dst = out.data() + used;
        std::size_t dstLeft = out.size() - used;
        std::size_t rc = flushing ? iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft)
                                  : iconv(cd.get(), &in, &inLeft, &dst, &dstLeft);
        // iconv advances dst even when it stops with an error, so the output is counted before rc
        // is tested.
        used = static_cast<std::size_t>(dst - out.data());
        if (rc != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        if (errno == E2BIG) {
            // `in` already stands past what was converted, so the next round resumes there.
            out.resize(out.size() * 2 + 16);
        } else if (errno == EILSEQ) {
            appendRaw(replacement);
            // Capped at what is left, so inLeft cannot wrap below zero.
            std::size_t skip = unitSize < inLeft ? unitSize : inLeft;
            in += skip;
            inLeft -= skip;
        } else {  // EINVAL: the input ends inside a sequence
            appendRaw(replacement);
            in += inLeft;
            inLeft = 0;
        }
    }
    out.resize(used);
    return out;
}

}  // namespace omba
