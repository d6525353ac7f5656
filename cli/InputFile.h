#pragma once

#include "omba/feed/GetCurrentValues.h"
#include "omba/feed/StationSnapshot.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace omba::cli {

// The most bytes the program reads from a file: as many as the feed client takes in one answer.
inline constexpr std::size_t kMaxInputBytes = kMaxAnswerBytes;

// Reads a file ("-" for standard input) to its end. Throws FeedError(Input), naming the file and
// why, when it cannot be opened or read or holds more than kMaxInputBytes.
std::string ReadInputFile(const std::string& file);

// The snapshot of the answer in a file ("-" for standard input), read in pieces as it arrives
// (ComposeSnapshotFrom): the reader's allowances stand against a regular file's size from fstat,
// else against the text read so far. Throws FeedError(Input) as ReadInputFile does, and the
// reading's own failures.
StationSnapshot ComposeInputFile(const std::string& file);

// Reads `fd` to its end: into one buffer of the size fstat gives for a regular file, else (pipes,
// terminals, /proc files whose size says nothing) in large blocks. `source` names it in errors.
std::string ReadToEnd(int fd, std::string_view source);

}  // namespace omba::cli
