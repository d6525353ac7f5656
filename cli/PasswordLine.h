#pragma once

#include <string>
#include <string_view>

namespace omba::cli {

// Reads the password from `fd`: its first line without the LF or CR LF that ends it (all of the
// input when there is no LF). The line is read a block at a time and reading stops as soon as
// `user` and the line, counted in Windows-1252 bytes as the digest counts them, pass the digest's
// limit: then the digest's own overflow FeedError is raised. A read failure raises FeedError(Input).
std::string ReadPasswordLine(int fd, std::string_view user);

}  // namespace omba::cli
