#pragma once

#include "SnapshotReader.h"
#include "omba/feed/Report.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace omba {

// The start of a body that decides its encoding (a shorter body is read whole), and what is read
// into the parser's buffer at a time after it.
inline constexpr std::size_t kStreamHeadSize = 64u << 10;
inline constexpr std::size_t kStreamPieceSize = 256u << 10;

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
    struct Reading;

    std::string contentType_;
    std::size_t expectedSize_;
    ReadCheckpoint checkpoint_;
    std::size_t headSize_;
    std::size_t pieceSize_;
    std::string held_;  // the head, until it decides; then the whole body when it is read whole
    bool whole_ = false;
    std::unique_ptr<Reading> reading_;
    std::exception_ptr failed_;  // what went wrong in Add, other than the checkpoint
    std::size_t sinceCheckpoint_ = 0;
};

}  // namespace omba
