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
#include "SnapshotReader.h"
#include "omba/common/Utf8.h"
#include "omba/feed/Report.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace omba {
namespace {

// The longest unfinished UTF-8 sequence, and the room kept for bytes that wait for the next piece.
constexpr std::size_t kMaxOpenTail = 3;
constexpr std::size_t kTailRoom = 8;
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

// How many bytes at the end of valid UTF-8 text the next piece may complete: from the last byte
// among the final three that begins a sequence, when only continuation bytes follow it. (A
// complete character held back does no harm.)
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
//
// A piece is read into the parser's own buffer, and is at least as long as what the parser
// still holds unparsed (the start of a token that the piece must finish, which the parser reads
// again with it): so a token of any length costs the parser a few passes over it, not one per
// piece.
class Utf8Pieces {
public:
    Utf8Pieces(ParserSession& session, AnswerBounds& bounds, std::size_t pieceSize)
        : session_(session), bounds_(bounds), pieceSize_(pieceSize) {}

    // Hands on `bytes` at once, after the tail of the previous piece: the head of a body.
    bool Add(std::string_view bytes, bool last) {
        std::string joined;
        std::string_view text = bytes;
        if (tailSize_ > 0) {
            joined.assign(tail_.data(), tailSize_);
            joined.append(bytes);
            text = joined;
        }
        const std::size_t open = last ? 0 : OpenTail(text);
        if (IsValidUtf8(text.substr(0, text.size() - open))) {
            const std::string_view whole = Hold(text, open);
            return FeedCopy(whole, last);
        }
        return FeedCopy(ConvertIllFormed(text, last), last);
    }

    // Reads the next piece from `source` into the parser's buffer and hands it on. False once
    // the reading has failed or the body has ended.
    bool ReadNext(const BodySource& source) {
        const std::size_t size = Open();
        const std::size_t got = Fill(source, buffer_ + filled_, size);
        filled_ += got;
        const bool last = got < size;
        return Hand(last) && !last;
    }

    // Copies `bytes` into the parser's buffer, handing each piece on as it fills: a body that
    // is handed over. False once the reading has failed.
    bool Put(std::string_view bytes) {
        while (!bytes.empty()) {
            if (buffer_ == nullptr) Open();
            const std::size_t room = capacity_ - filled_;
            const std::size_t size = std::min(room, bytes.size());
            std::memcpy(buffer_ + filled_, bytes.data(), size);
            filled_ += size;
            bytes.remove_prefix(size);
            if (filled_ == capacity_ && !Hand(false)) return false;
        }
        return true;
    }

    // The end of a handed-over body: what is in the parser's buffer is its last piece.
    void End() {
        if (buffer_ == nullptr) Open();
        Hand(true);
    }

private:
    // Opens the parser's buffer for the next piece, after the previous tail; how many bytes of
    // the body it takes.
    std::size_t Open() {
        const std::size_t size = std::max(pieceSize_, session_.pending());
        buffer_ = session_.Buffer(kTailRoom + size);
        std::memcpy(buffer_, tail_.data(), tailSize_);
        filled_ = tailSize_;
        capacity_ = tailSize_ + size;
        return size;
    }

    // Hands on what is in the parser's buffer.
    bool Hand(bool last) {
        const std::string_view text(buffer_, filled_);
        buffer_ = nullptr;
        const std::size_t open = last ? 0 : OpenTail(text);
        if (IsValidUtf8(text.substr(0, text.size() - open))) {
            const std::string_view whole = Hold(text, open);
            Allow(whole.size());
            return session_.FeedBuffer(whole.size(), last);
        }
        // Converted before anything is fed: feeding reuses the parser's buffer.
        const std::string converted = ConvertIllFormed(text, last);
        return FeedCopy(converted, last);
    }

    // Keeps the last `open` bytes of `text` for the next piece; the rest.
    std::string_view Hold(std::string_view text, std::size_t open) {
        tailSize_ = open;
        std::memmove(tail_.data(), text.data() + text.size() - open, open);
        return text.substr(0, text.size() - open);
    }

    // Text with ill-formed bytes, each of which becomes U+FFFD as in the whole text; a sequence
    // that the piece's end cuts short waits for the next piece, unless this is the last.
    std::string ConvertIllFormed(std::string_view text, bool last) {
        if (last) {
            tailSize_ = 0;
            return ConvertLenient(text, "UTF-8", "UTF-8", 1, kUtf8ReplacementCharacter);
        }
        std::size_t open = 0;
        std::string converted = ConvertLenientPiece(text, "UTF-8", "UTF-8", 1, kUtf8ReplacementCharacter, open);
        if (open > tail_.size()) {
            // Never for UTF-8 (a sequence holds at most four bytes); kept whole rather than lost.
            converted += ConvertLenient(text.substr(text.size() - open), "UTF-8", "UTF-8", 1, kUtf8ReplacementCharacter);
            open = 0;
        }
        Hold(text, open);
        return converted;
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
    std::array<char, kTailRoom> tail_{};
    std::size_t tailSize_ = 0;
    std::size_t handed_ = 0;
    char* buffer_ = nullptr;  // the parser's buffer while a piece is read into it
    std::size_t filled_ = 0;
    std::size_t capacity_ = 0;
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

// The parse of a body read as UTF-8, once its head has said so.
struct BodyStream::Reading {
    Reading(std::size_t expectedSize, std::size_t pieceSize)
        : bounds(expectedSize), builder(snapshot, bounds, failure), session(builder, bounds, failure),
          pieces(session, bounds, pieceSize) {}

    StationSnapshot snapshot;
    ReadFailure failure;
    AnswerBounds bounds;
    SnapshotBuilder builder;
    ParserSession session;
    Utf8Pieces pieces;
    bool more = true;  // false once the parse has failed
};

// The parser reads a body handed over piece by piece; the checkpoint is called after this much.
constexpr std::size_t kCheckpointBytes = 4u << 20;

BodyStream::BodyStream(std::string_view contentType, std::size_t expectedSize, ReadCheckpoint checkpoint,
                       std::size_t headSize, std::size_t pieceSize)
    : contentType_(contentType), expectedSize_(expectedSize), checkpoint_(std::move(checkpoint)),
      headSize_(std::max<std::size_t>(headSize, 1)), pieceSize_(std::max<std::size_t>(pieceSize, 1)) {}

BodyStream::BodyStream(BodyStream&&) noexcept = default;
BodyStream& BodyStream::operator=(BodyStream&&) noexcept = default;
BodyStream::~BodyStream() = default;

void BodyStream::Add(std::string_view bytes) {
    if (failed_ || bytes.empty()) return;
    try {
        if (reading_) {
            if (reading_->more) reading_->more = reading_->pieces.Put(bytes);
        } else {
            held_.append(bytes);
            if (whole_ || held_.size() < headSize_) return;
            const std::optional<std::size_t> skip = Utf8BodySkip(held_, contentType_);
            if (!skip) {
                whole_ = true;
                return;
            }
            reading_ = std::make_unique<Reading>(expectedSize_ > *skip ? expectedSize_ - *skip : 0, pieceSize_);
            reading_->more = reading_->pieces.Add(std::string_view(held_).substr(*skip), false);
            std::string().swap(held_);
        }
    } catch (...) {
        failed_ = std::current_exception();
        reading_.reset();
        std::string().swap(held_);
        return;
    }
    sinceCheckpoint_ += bytes.size();
    if (sinceCheckpoint_ >= kCheckpointBytes) {
        sinceCheckpoint_ = 0;
        if (checkpoint_) checkpoint_();
    }
}

StationSnapshot BodyStream::Finish() {
    if (failed_) std::rethrow_exception(failed_);
    if (!reading_) return ReadSnapshotText(DecodeOwnedBody(std::move(held_), contentType_), checkpoint_);
    Reading& reading = *reading_;
    if (reading.more) reading.pieces.End();
    if (!reading.failure.stopped()) reading.builder.Finish();
    reading.failure.ThrowIfAny(reading.session.line());
    return std::move(reading.snapshot);
}

StationSnapshot ComposeSnapshotFrom(const BodySource& source, std::size_t expectedSize) {
    return ReadBodyInPieces(source, expectedSize, kStreamHeadSize, kStreamPieceSize);
}

}  // namespace omba
