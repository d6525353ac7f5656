// Reads an answer's text in one streaming pass (expat) into a station snapshot: a parser
// feeds the text to expat within the answer's bounds, a builder makes the snapshot of its events,
// and the reading's one failure record names what went wrong. The whole text, a body read from a
// source and a body handed over as it arrives are each read by one AnswerReader.

#include "SnapshotReader.h"

#include "AnswerBounds.h"
#include "BodyDecoding.h"
#include "Iconv.h"
#include "ParserSession.h"
#include "ReadFailure.h"
#include "SnapshotBuilder.h"
#include "omba/common/Utf8.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

namespace omba {
namespace {

// The whole text is handed to the parser in pieces of this size, so that its own copy stays small.
constexpr std::size_t kTextPieceSize = 4u << 20;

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

}  // namespace

struct AnswerReader::State {
    State(Text text, std::size_t expectedSize, std::size_t pieceSize)
        : text(text), pieceSize(std::max<std::size_t>(pieceSize, 1)), bounds(expectedSize),
          builder(snapshot, bounds, failure), parser(builder, bounds, failure) {}

    // Opens the parser's buffer for the next piece, after the tail of the previous one.
    void Open() {
        const std::size_t size = std::max(pieceSize, parser.pending());
        buffer = parser.Buffer(kTailRoom + size);
        std::memcpy(buffer, tail.data(), tailSize);
        filled = tailSize;
        capacity = tailSize + size;
    }

    // Hands on the next piece of the text: `piece`, which stands in the parser's buffer (from its
    // start) when `inBuffer`. Of a body's bytes, an unfinished character at its end waits for the
    // next piece, and ill-formed bytes are converted before anything is fed, since feeding
    // reuses the parser's buffer.
    bool Hand(std::string_view piece, bool inBuffer, bool last) {
        if (inBuffer) buffer = nullptr;
        std::string converted;
        if (text == Text::kUtf8Body) {
            const std::size_t open = last ? 0 : OpenTail(piece);
            if (IsValidUtf8(piece.substr(0, piece.size() - open))) {
                piece = Hold(piece, open);
            } else {
                converted = ConvertIllFormed(piece, last);
                piece = converted;
                inBuffer = false;
            }
        }
        handed += piece.size();
        bounds.AllowFor(handed);
        return inBuffer ? parser.FeedBuffer(piece.size(), last) : parser.Feed(piece, last);
    }

    // Keeps the last `open` bytes of `piece` for the next piece; the rest.
    std::string_view Hold(std::string_view piece, std::size_t open) {
        tailSize = open;
        if (open > 0) std::memmove(tail.data(), piece.data() + piece.size() - open, open);
        return piece.substr(0, piece.size() - open);
    }

    // Text with ill-formed bytes, each of which becomes U+FFFD as in the whole text; a sequence
    // that the piece's end cuts short waits for the next piece, unless this is the last.
    std::string ConvertIllFormed(std::string_view piece, bool last) {
        if (last) {
            tailSize = 0;
            return ConvertLenient(piece, "UTF-8", "UTF-8", 1, kUtf8ReplacementCharacter);
        }
        std::size_t open = 0;
        std::string converted = ConvertLenientPiece(piece, "UTF-8", "UTF-8", 1, kUtf8ReplacementCharacter, open);
        if (open > tail.size()) {
            // Never for UTF-8 (a sequence holds at most four bytes); kept whole rather than lost.
            converted += ConvertLenient(piece.substr(piece.size() - open), "UTF-8", "UTF-8", 1, kUtf8ReplacementCharacter);
            open = 0;
        }
        Hold(piece, open);
        return converted;
    }

    const Text text;
    const std::size_t pieceSize;
    StationSnapshot snapshot;
    ReadFailure failure;
    AnswerBounds bounds;
    SnapshotBuilder builder;
    ParserSession parser;
    std::array<char, kTailRoom> tail{};
    std::size_t tailSize = 0;
    std::size_t handed = 0;   // the text handed to the parser so far
    char* buffer = nullptr;   // the parser's buffer while a piece is gathered in it
    std::size_t filled = 0;
    std::size_t capacity = 0;
    bool more = true;  // false once the reading has failed
};

AnswerReader::AnswerReader(Text text, std::size_t expectedSize, std::size_t pieceSize)
    : state_(std::make_unique<State>(text, expectedSize, pieceSize)) {}

AnswerReader::~AnswerReader() = default;

bool AnswerReader::Add(std::string_view bytes) {
    State& s = *state_;
    if (s.buffer == nullptr && s.tailSize == 0 && bytes.size() >= std::max(s.pieceSize, s.parser.pending())) {
        if (s.more) s.more = s.Hand(bytes, false, false);
        return s.more;
    }
    while (s.more && !bytes.empty()) {
        const std::span<char> room = Buffer();
        const std::size_t size = std::min(room.size(), bytes.size());
        std::memcpy(room.data(), bytes.data(), size);
        bytes.remove_prefix(size);
        Commit(size);
    }
    return s.more;
}

std::span<char> AnswerReader::Buffer() {
    State& s = *state_;
    if (s.buffer == nullptr) s.Open();
    return {s.buffer + s.filled, s.capacity - s.filled};
}

bool AnswerReader::Commit(std::size_t got) {
    State& s = *state_;
    s.filled += got;
    if (s.more && s.filled == s.capacity) s.more = s.Hand(std::string_view(s.buffer, s.filled), true, false);
    return s.more;
}

StationSnapshot AnswerReader::Finish() {
    State& s = *state_;
    if (s.more && s.buffer == nullptr && s.tailSize == 0) {
        s.more = s.Hand({}, false, true);
    } else if (s.more) {
        if (s.buffer == nullptr) s.Open();
        s.more = s.Hand(std::string_view(s.buffer, s.filled), true, true);
    }
    if (!s.failure.stopped()) s.builder.Finish();
    s.failure.ThrowIfAny(s.parser.line());
    return std::move(s.snapshot);
}

StationSnapshot ReadSnapshotText(std::string_view text, const ReadCheckpoint& checkpoint) {
    // Each piece is read where it stands; only one shorter than what the parser holds unparsed
    // is gathered in the parser's buffer.
    AnswerReader reader(AnswerReader::Text::kDecoded, text.size(), 1);
    for (std::size_t at = 0; at < text.size() && reader.Add(text.substr(at, kTextPieceSize));) {
        at += kTextPieceSize;
        if (checkpoint && at < text.size()) checkpoint();
    }
    return reader.Finish();
}

StationSnapshot ReadSnapshot(std::string_view responseText) {
    return ReadSnapshotText(responseText);
}

StationSnapshot ComposeSnapshot(std::string body, std::string_view contentType) {
    return ReadSnapshotText(DecodeOwnedBody(std::move(body), contentType));
}

StationSnapshot ReadBodyInPieces(const BodySource& source, std::size_t expectedSize, std::size_t headSize,
                                 std::size_t pieceSize) {
    std::string head(headSize, '\0');
    head.resize(Fill(source, head.data(), head.size()));
    const std::optional<std::size_t> skip = head.size() < headSize ? std::nullopt : Utf8BodySkip(head, {});
    if (!skip) {
        if (head.size() == headSize) ReadRest(source, head);
        return ReadSnapshotText(DecodeOwnedBody(std::move(head), {}));
    }
    AnswerReader reader(AnswerReader::Text::kUtf8Body, expectedSize, pieceSize);
    if (reader.Add(std::string_view(head).substr(*skip))) {
        head = std::string();
        for (;;) {
            const std::span<char> room = reader.Buffer();
            const std::size_t got = Fill(source, room.data(), room.size());
            if (!reader.Commit(got) || got < room.size()) break;
        }
    }
    return reader.Finish();
}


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
        if (reader_) {
            if (more_) more_ = reader_->Add(bytes);
        } else {
            held_.append(bytes);
            if (whole_ || held_.size() < headSize_) return;
            const std::optional<std::size_t> skip = Utf8BodySkip(held_, contentType_);
            if (!skip) {
                whole_ = true;
                return;
            }
            reader_ = std::make_unique<AnswerReader>(AnswerReader::Text::kUtf8Body,
                                                     expectedSize_ > *skip ? expectedSize_ - *skip : 0, pieceSize_);
            more_ = reader_->Add(std::string_view(held_).substr(*skip));
            std::string().swap(held_);
        }
    } catch (...) {
        failed_ = std::current_exception();
        reader_.reset();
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
    if (!reader_) return ReadSnapshotText(DecodeOwnedBody(std::move(held_), contentType_), checkpoint_);
    return reader_->Finish();
}

}  // namespace omba
