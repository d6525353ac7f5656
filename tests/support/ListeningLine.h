#pragma once

// The "PROGRAM: listening on http://HOST:PORT" line that the servers log once they listen
// (https:// when they speak TLS): one reading of it for every test (the scripts have
// scripts/lib/listening.sh). Only "listening on" and the address after it are read.

#include <optional>
#include <string>
#include <string_view>

namespace omba::test {

// The http://HOST:PORT (or https://) of a listening line, or nothing when the line is not one.
inline std::optional<std::string> ListeningAddress(std::string_view line) {
    constexpr std::string_view marker = "listening on ";
    const std::size_t at = line.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + marker.size());
    const std::size_t scheme = rest.starts_with("http://") ? 7 : rest.starts_with("https://") ? 8 : 0;
    if (scheme == 0) return std::nullopt;
    const std::size_t end = rest.find_first_of("/ ", scheme);
    rest = rest.substr(0, end);
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == rest.size() ||
        rest.substr(colon + 1).find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(rest);
}

// The port of an http://HOST:PORT address.
inline int PortOf(const std::string& address) {
    return std::stoi(address.substr(address.rfind(':') + 1));
}

}  // namespace omba::test
