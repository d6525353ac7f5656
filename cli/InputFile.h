#pragma once

#include "omba/feed/Query.h"
#include "omba/feed/Snapshot.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace omba::cli {

// The most bytes the program reads from a file: as many as the feed client takes in one answer.
inline constexpr std::size_t kMaxInputBytes = kMaxAnswerBytes;

// The snapshot of the answer in a file ("-" for standard input), read in pieces as it arrives
// (ComposeSnapshotFrom): the reader's allowances stand against a regular file's size from fstat,
// else against the text read so far. Throws FeedError(Input), naming the file and why, when it
// cannot be opened or read or holds more than kMaxInputBytes; and the reading's own failures.
StationSnapshot ComposeInputFile(const std::string& file);

}  // namespace omba::cli
