#pragma once

#include "omba/feed/StationSnapshot.h"

#include <functional>
#include <string>
#include <string_view>

namespace omba {

// Called between the pieces the parser reads (4 MiB each): a throw there ends the reading.
using ReadCheckpoint = std::function<void()>;

// Reads decoded UTF-8 text into a snapshot that keeps the text and points into it.
StationSnapshot ReadSnapshotText(std::string text, const ReadCheckpoint& checkpoint = {});

// The same for a text that the caller keeps: the snapshot's views may point into it, so the
// snapshot must not outlive it. For a reading that is rendered at once.
StationSnapshot ReadSnapshotOfBorrowedText(std::string_view text);

}  // namespace omba
