#pragma once

#include "omba/feed/Report.h"

#include <cstddef>

namespace omba {

// The start of a body that decides its encoding (a shorter body is read whole), and what is read
// into the parser's buffer at a time after it.
inline constexpr std::size_t kStreamHeadSize = 64u << 10;
inline constexpr std::size_t kStreamPieceSize = 256u << 10;

// ComposeSnapshotFrom with the head and the pieces of the given sizes (at least 1 byte each), so
// that tests and the fuzz target can cut short bodies into many pieces.
StationSnapshot ReadBodyInPieces(const BodySource& source, std::size_t expectedSize, std::size_t headSize,
                                 std::size_t pieceSize);

}  // namespace omba
