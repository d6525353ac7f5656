#pragma once

// The web config file of --web-config, in the form Prometheus' own exporters read: TLS with a
// certificate and key, and Basic authentication with bcrypt hashes.
//
//   tls_server_config:
//     cert_file: server.pem      # relative paths are from the file's own folder
//     key_file: server.key
//   basic_auth_users:
//     prometheus: $2y$10$...     # bcrypt
//
// Only these keys are taken; any other is an error.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace omba::exporter {

struct WebConfig {
    struct Tls {
        std::string certFile;
        std::string keyFile;
    };
    std::optional<Tls> tls;
    std::vector<std::pair<std::string, std::string>> users;  // name, bcrypt hash; in the file's order
};

// Reads `text` as a web config whose relative paths are from `folder`. Nothing, with why in
// `error`, when it does not parse or holds what is not taken.
std::optional<WebConfig> ParseWebConfig(const std::string& text, const std::string& folder, std::string& error);

// Reads the file at `path` and parses it.
std::optional<WebConfig> ReadWebConfig(const std::string& path, std::string& error);

}  // namespace omba::exporter
