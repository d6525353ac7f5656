#pragma once

// The web config file of --web-config, in the form Prometheus' own exporters read: TLS with a
// certificate and key, and Basic authentication with bcrypt hashes.
//
//   tls_server_config:
//     cert_file: server.pem      # relative paths are from the file's own folder
//     key_file: server.key
//   basic_auth_users:
//     prometheus: $2y$10$...     # bcrypt, of a cost from 4 to 17
//
// Only these keys are taken, each once; any other, or one given twice, is an error.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace omba::exporter {

// The most that is read of the web config, and of each of the certificate and key it names.
inline constexpr std::size_t kMaxWebConfigBytes = 1024 * 1024;
inline constexpr std::size_t kMaxTlsFileBytes = 1024 * 1024;

struct WebConfig {
    struct Tls {
        std::string certFile;
        std::string keyFile;
        std::string certificate;  // the PEM text of certFile, once loaded
        std::string key;          // the PEM text of keyFile, once loaded: wipe it once used
    };
    std::optional<Tls> tls;
    std::vector<std::pair<std::string, std::string>> users;  // name, bcrypt hash; in the file's order

    // Whether the exporter may listen beyond loopback with it: TLS and users both.
    bool Guards() const { return tls && !users.empty(); }
};

// Reads `text` as a web config whose relative paths are from `folder`; the files it names are
// not opened. Nothing, with why in `error`, when it does not parse or holds what is not taken.
std::optional<WebConfig> ParseWebConfig(const std::string& text, const std::string& folder, std::string& error);

// Reads the regular file at `path` (at most kMaxWebConfigBytes), parses it, and loads the
// certificate and key it names (regular files of at most kMaxTlsFileBytes each), each file opened
// once. Nothing, with why and the file's name in `error`, when any of them cannot be had.
std::optional<WebConfig> ReadWebConfig(const std::string& path, std::string& error);

}  // namespace omba::exporter
