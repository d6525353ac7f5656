// Reads an answer's body as it arrives: UTF-8 text goes to the parser a piece at a time, read
// straight into the parser's own buffer, so that the body is never held whole; a body in another
// encoding (or too short to matter) is read whole and decoded as ComposeSnapshot does.

#include "SnapshotStream.h"

#include "AnswerBounds.h"
#include "BodyDecoding.h"
#include "Iconv.h"
#include "ParserSession.h"
#include "ReadFailure.h"
#include "SnapshotBuilder.h"
#include "omba/common/Utf8.h"
#include "omba/feed/ComposeReport.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace omba {
namespace {

// The longest unfinished UTF-8 sequence.
constexpr std::size_t kMaxOpenTail = 3;
constexpr std::string_view kUtf8ReplacementCharacter = "\xEF\xBF\xBD";

// Reads from `source` until `size` bytes are at `into` or the source ends; returns how many.
std::size_t Fill(const BodySource& source, char* into, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const std::size_t got = source(into + filled, size - filled);
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

void ReadRest(const BodySource& source, std::string& body) {
    constexpr std::size_t kBlock = 1u << 20;
    for (;;) {
        const std::size_t size = body.size();
        body.resize(size + kBlock);
        const std::size_t got = Fill(source, body.data() + size, kBlock);
        body.resize(size + got);
        if (got < kBlock) return;
    }
}

// How many bytes at the end of `text` the next piece may complete: from the last byte among the
// final three that can begin a sequence (0xC0 and above, well-formed or not) when only
// continuation bytes follow it. The converter would take them for a sequence cut short (one
// U+FFFD) where the whole text shows each of them ill-formed; held back, they are read with what
// follows, as in the whole text. A complete character held back does no harm either.
std::size_t OpenTail(std::string_view text) {
    const std::size_t most = std::min(kMaxOpenTail, text.size());
    for (std::size_t back = 1; back <= most; ++back) {
        const auto c = static_cast<unsigned char>(text[text.size() - back]);
        if (c >= 0xC0) return back;
        if (c < 0x80) return 0;
    }
    return 0;
}

// The UTF-8 text of a body, handed to the parser piece by piece. A piece ends where a character
// does (an unfinished one waits for the next piece), so that a piece with ill-formed bytes
// decodes exactly as the whole text would: each such byte becomes U+FFFD. The reader's
// allowances follow the text handed on.
class Utf8Pieces {
public:
    Utf8Pieces(ParserSession& session, AnswerBounds& bounds, std::size_t pieceSize)
        : session_(session), bounds_(bounds), pieceSize_(pieceSize) {}

    // Hands on `bytes`, which follow the tail of the previous piece.
    bool Add(std::string_view bytes, bool last) {
        std::string joined;
        if (tailSize_ > 0) {
            joined.assign(tail_.data(), tailSize_);
            joined.append(bytes);
            bytes = joined;
        }
        const std::string_view whole = TakeTail(bytes, last);
        if (IsValidUtf8(whole)) return FeedCopy(whole, last);
        return FeedCopy(ConvertLenient(whole, "UTF-8", "UTF-8", 1, kUtf8ReplacementCharacter), last);
    }

    // Reads the next piece from `source` into the parser's buffer, after the previous tail, and
    // hands it on. False once the reading has failed or the body has ended.
    bool ReadNext(const BodySource& source) {
        char* buffer = session_.Buffer(kMaxOpenTail + pieceSize_);
        std::memcpy(buffer, tail_.data(), tailSize_);
        const std::size_t got = Fill(source, buffer + tailSize_, pieceSize_);
        const bool last = got < pieceSize_;
        const std::string_view whole = TakeTail(std::string_view(buffer, tailSize_ + got), last);
        bool more = false;
        if (IsValidUtf8(whole)) {
            Allow(whole.size());
            more = session_.FeedBuffer(whole.size(), last);
        } else {
            more = FeedCopy(ConvertLenient(whole, "UTF-8", "UTF-8", 1, kUtf8ReplacementCharacter), last);
        }
        return more && !last;
    }

private:
    // Keeps the unfinished character at the end of `bytes` for the next piece; the rest.
    std::string_view TakeTail(std::string_view bytes, bool last) {
        tailSize_ = last ? 0 : OpenTail(bytes);
        std::memcpy(tail_.data(), bytes.data() + bytes.size() - tailSize_, tailSize_);
        return bytes.substr(0, bytes.size() - tailSize_);
    }

    bool FeedCopy(std::string_view text, bool last) {
        Allow(text.size());
        return session_.Feed(text, last);
    }

    void Allow(std::size_t bytes) {
        handed_ += bytes;
        bounds_.AllowFor(handed_);
    }

    ParserSession& session_;
    AnswerBounds& bounds_;
    const std::size_t pieceSize_;
    std::array<char, kMaxOpenTail> tail_{};
    std::size_t tailSize_ = 0;
    std::size_t handed_ = 0;
};

}  // namespace

StationSnapshot ReadBodyInPieces(const BodySource& source, std::size_t expectedSize, std::size_t headSize,
                                 std::size_t pieceSize) {
    std::string head(headSize, '\0');
    head.resize(Fill(source, head.data(), head.size()));
    const std::optional<std::size_t> skip = head.size() < headSize ? std::nullopt : Utf8BodySkip(head);
    if (!skip) {
        if (head.size() == headSize) ReadRest(source, head);
        return ComposeSnapshot(std::move(head), "");
    }

    StationSnapshot snapshot;
    ReadFailure failure;
    AnswerBounds bounds(expectedSize);
    SnapshotBuilder builder(snapshot, bounds, failure);
    ParserSession session(builder, bounds, failure);
    Utf8Pieces pieces(session, bounds, pieceSize);
    if (pieces.Add(std::string_view(head).substr(*skip), false)) {
        head = std::string();
        while (pieces.ReadNext(source)) {
        }
    }
    if (!failure.stopped()) builder.Finish();
    failure.ThrowIfAny(session.line());
    return snapshot;
}

StationSnapshot ComposeSnapshotFrom(const BodySource& source, std::size_t expectedSize) {
    return ReadBodyInPieces(source, expectedSize, kStreamHeadSize, kStreamPieceSize);
}

}  // namespace omba
