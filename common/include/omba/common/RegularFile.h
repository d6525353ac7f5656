#pragma once

// Reading a file that an option or a setting names: opened once, judged on the open descriptor,
// and read up to a bound, so that a FIFO, a device, a folder or an endless file costs nothing.

#include "omba/common/FileDescriptor.h"

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace omba {

// Opens `path` (links followed) with O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_NOCTTY: opening a FIFO does
// not wait for a writer, and a terminal is not taken over. Invalid, with errno set, on failure.
FileDescriptor OpenForReading(const std::string& path);

// What the file of `mode` is when it is not a regular file ("a folder", "a FIFO", "a character
// device", ...), else nothing.
std::optional<std::string> NotARegularFile(mode_t mode);

// Reads the descriptor to its end, but no more than `limit` bytes: a longer file gives nothing
// with EFBIG in `error` (it reads up to `limit` + 1 bytes to know), a failed read gives nothing
// with its errno.
std::optional<std::string> ReadUpTo(int fd, std::size_t limit, int& error);

// A bound as the messages write it: "1 MiB", "64 MiB", "4096 bytes".
std::string BytesInWords(std::size_t bytes);

// The whole text of the regular file at `path`, at most `limit` bytes, read through one
// descriptor. Nothing otherwise, with why in `why`: "cannot be opened: No such file or directory",
// "is a character device, not a regular file", "is larger than 1 MiB".
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t limit, std::string& why);

}  // namespace omba
