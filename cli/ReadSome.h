#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace omba::cli {

// How the program names what it reads in its messages: `il file "NAME"`, or `lo standard input`.
std::string SourceName(std::string_view file);

// The FeedError(Input) of a source that cannot be read: "impossibile leggere SOURCE: REASON".
[[noreturn]] void RaiseReadFailure(std::string_view source, int error);

// One read(2) of at most `size` bytes, repeated when a signal interrupts it. Returns how many
// bytes arrived, 0 at the end; a failure raises RaiseReadFailure.
std::size_t ReadSome(int fd, char* into, std::size_t size, std::string_view source);

}  // namespace omba::cli
