#pragma once

#include "omba/feed/Report.h"
#include "omba/feed/Snapshot.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace omba {

// The most elements of one kind that a report can list.
inline constexpr std::size_t kMaxElementsPerKind = 32767;

// How each description that reading throws begins, one text per refusal: a missing node (the
// plant or a field), too many elements of a kind, a report that entities would grow past its
// budget, and work beyond the text's size (defaulted attributes, a long namespace name).
// ReadFailure.cpp makes every description of the reader from them.
inline constexpr std::string_view kMissingNodeMessage = "nodo mancante: ";
inline constexpr std::string_view kOverflowMessage = "overflow: il documento contiene ";
inline constexpr std::string_view kReportTooLargeMessage = "il documento XML si espande oltre la dimensione consentita: ";
inline constexpr std::string_view kTooMuchWorkMessage = "il documento XML richiede troppo lavoro: ";
inline constexpr std::array kReadingMessages = {kMissingNodeMessage, kOverflowMessage, kReportTooLargeMessage,
                                                kTooMuchWorkMessage};

// Called between the pieces the parser reads (4 MiB each): a throw there ends the reading.
using ReadCheckpoint = std::function<void()>;

// The start of a body that decides its encoding (a shorter body is read whole), and the size of
// the pieces handed to the parser after it.
inline constexpr std::size_t kStreamHeadSize = 64u << 10;
inline constexpr std::size_t kStreamPieceSize = 256u << 10;

// One reading of an answer's text into a station snapshot, in one streaming pass: it owns the
// snapshot, the reading's one failure, the answer's bounds, the builder and the parser.
// Text comes to it as its holder pushes it (Add), or as a source fills the parser's own buffer
// (Buffer, then Commit), in pieces of any size; Finish ends it. The text is read one piece at a
// time, each at least as long as what the parser still holds unparsed (the start of a token that
// the piece must finish, which the parser reads again with it): so a token of any length costs
// the parser a few passes over it, not one per piece.
class AnswerReader {
public:
    enum class Text {
        kDecoded,  // decoded UTF-8 text, read as it is
        // A body's bytes taken for UTF-8: a piece ends where a character does (an unfinished one
        // waits for the next piece), so that ill-formed bytes decode exactly as in the whole
        // text: each becomes U+FFFD.
        kUtf8Body,
    };

    // The reader's allowances stand against `expectedSize` or the text handed on so far, whichever
    // is more; `pieceSize` (at least 1 byte) is what a piece holds at the least.
    AnswerReader(Text text, std::size_t expectedSize, std::size_t pieceSize = kStreamPieceSize);
    ~AnswerReader();
    AnswerReader(const AnswerReader&) = delete;
    AnswerReader& operator=(const AnswerReader&) = delete;

    // The next bytes of the text: a long run is read where it stands, a short one is gathered in
    // the parser's buffer until a piece is full. False once the reading has failed; the bytes
    // after its failure go unread.
    bool Add(std::string_view bytes);

    // Room in the parser's buffer for the next bytes of the text, which Commit then takes.
    // Throws std::bad_alloc when the parser has no memory for it.
    std::span<char> Buffer();
    bool Commit(std::size_t got);

    // The end of the text: its snapshot, or the reading's failure. Throws FeedError (MissingNode,
    // Overflow, or TooLarge) in the order the report reads; no partial snapshot escapes.
    StationSnapshot Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads decoded UTF-8 text into a snapshot. The snapshot keeps copies of its fields and never
// points into the text, which may go as soon as this returns.
StationSnapshot ReadSnapshotText(std::string_view text, const ReadCheckpoint& checkpoint = {});

// Reads the decoded (UTF-8) text of a successful current-values answer in one streaming pass into
// a station snapshot. Throws FeedError (MissingNode, Overflow, or TooLarge: entities that would
// make the report grow beyond the text's size plus 1 MiB, attributes that the DTD adds beyond the
// text's size, a namespace name over 512 bytes) in the order the report reads; no partial
// snapshot escapes.
StationSnapshot ReadSnapshot(std::string_view responseText);

// Decodes an answer's body bytes (by its Content-Type, byte-order mark or XML declaration) and
// reads it as ReadSnapshot does.
StationSnapshot ComposeSnapshot(std::string body, std::string_view contentType);

// ComposeSnapshotFrom with the head and the pieces of the given sizes (at least 1 byte each), so
// that tests and the fuzz target can cut short bodies into many pieces.
StationSnapshot ReadBodyInPieces(const BodySource& source, std::size_t expectedSize, std::size_t headSize,
                                 std::size_t pieceSize);

// An answer's body read as it is handed over, a piece at a time (an HTTP answer as it arrives),
// so that it is never held whole. Its Content-Type and its start decide, as DecodeBody does: a
// body read as UTF-8 goes to the parser as it comes; one in another encoding, and one shorter
// than the head, is held and read whole at its end. The reader's allowances stand against
// `expectedSize` (an announced length, or 0) or the text handed over so far, whichever is more.
class BodyStream {
public:
    // `checkpoint` is called after every few MiB that the parser reads; what it throws ends the
    // reading, and Add passes it on.
    // `headSize` and `pieceSize` (at least 1 byte each) let tests and the fuzz target cut short
    // bodies into many pieces.
    BodyStream(std::string_view contentType, std::size_t expectedSize, ReadCheckpoint checkpoint,
               std::size_t headSize = kStreamHeadSize, std::size_t pieceSize = kStreamPieceSize);
    BodyStream(BodyStream&&) noexcept;
    BodyStream& operator=(BodyStream&&) noexcept;
    ~BodyStream();

    // The next bytes of the body. A failure of reading (the document's, or memory) is kept for
    // Finish, and the bytes after it go unread; only the checkpoint's throw comes out here.
    void Add(std::string_view bytes);

    // Once the body has ended: its snapshot, or the reading's failure as ComposeSnapshot throws it.
    StationSnapshot Finish();

private:
    std::string contentType_;
    std::size_t expectedSize_;
    ReadCheckpoint checkpoint_;
    std::size_t headSize_;
    std::size_t pieceSize_;
    std::string held_;  // the head, until it decides; then the whole body when it is read whole
    bool whole_ = false;
    std::unique_ptr<AnswerReader> reader_;
    bool more_ = true;           // false once the reader has failed
    std::exception_ptr failed_;  // what went wrong in Add, other than the checkpoint
    std::size_t sinceCheckpoint_ = 0;
};

}  // namespace omba
