/*
 * Turns the YAML text of a web config into a WebConfig and, when given a path, also loads the
 * certificate and key it names. ReadWebConfig reads the file within its size limit, works out its
 * folder and passes the text to ParseWebConfig, where LoadStrictYaml vets it before ReadTls and
 * ReadUsers fill one config. A failure travels up as false or nullopt with its reason in `error`,
 * so callers never get a half-filled config.
 */
#include "WebConfig.h"

#include "StrictYaml.h"
#include "omba/common/Log.h"
#include "omba/common/RegularFile.h"
#include "omba/http/BasicAuth.h"

#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <set>

namespace omba::exporter {
namespace {

// Whether every key of the map `node` is one of `known`; else the first other in `error`.
bool OnlyKeys(const YAML::Node& node, const std::set<std::string>& known, const std::string& where, std::string& error) {
    for (const auto& entry : node) {
        // LoadStrictYaml has already refused keys that are not text, so the conversion finds a
        // scalar.
        const std::string key = entry.first.as<std::string>();
        if (!known.contains(key)) {
            error = "unknown key " + EscapeForLog(key) + where;
            return false;
        }
    }
    return true;
}

// A non-empty text value, or nothing with why in `error`.
std::optional<std::string> Text(const YAML::Node& node, const std::string& name, std::string& error) {
    // A lookup of an absent key gives an invalid node, on which IsNull throws, so the test of the
    // node itself must come first.
    if (!node || node.IsNull()) {
        error = name + " is missing";
        return std::nullopt;
    }
    if (!node.IsScalar() || node.Scalar().empty()) {
        error = name + " must be a file name";
        return std::nullopt;
    }
    return node.Scalar();
}

std::string FromFolder(const std::string& path, const std::string& folder) {
    const std::filesystem::path file(path);
    return file.is_absolute() ? path : (std::filesystem::path(folder) / file).string();
}

bool ReadTls(const YAML::Node& node, const std::string& folder, WebConfig& config, std::string& error) {
    if (!node.IsMap()) {
        error = "tls_server_config must be a map";
        return false;
    }
    // Checked before the lookups, so a misspelt cert_fil is reported as an unknown key and not as
    // a missing cert_file.
    if (!OnlyKeys(node, {"cert_file", "key_file"}, " in tls_server_config", error)) return false;
    const auto cert = Text(node["cert_file"], "tls_server_config's cert_file", error);
    if (!cert) return false;
    const auto key = Text(node["key_file"], "tls_server_config's key_file", error);
    if (!key) return false;
    // The last two members stay empty here; ReadWebConfig fills them through Load.
    config.tls = WebConfig::Tls{FromFolder(*cert, folder), FromFolder(*key, folder), {}, {}};
    return true;
}

bool ReadUsers(const YAML::Node& node, WebConfig& config, std::string& error) {
    if (!node.IsMap()) {
        error = "basic_auth_users must map user names to bcrypt hashes";
        return false;
    }
    for (const auto& entry : node) {
        const std::string name = entry.first.as<std::string>();
        // Basic authentication sends name:password and splits at the first colon, so a name
        // holding one could never match.
        if (name.empty() || name.find(':') != std::string::npos) {
            error = "basic_auth_users: a user name must be non-empty and hold no colon";
            return false;
        }
        const std::string hash = entry.second.IsScalar() ? entry.second.Scalar() : std::string();
        // A negative cost means the text is no bcrypt hash; a hash refused only afterwards is
        // reported with its cost and the range taken.
        const int cost = http::BcryptCost(hash);
        if (cost < 0) {
            error = "basic_auth_users: the password of " + EscapeForLog(name) + " is not a bcrypt hash ($2y$, $2b$ or $2a$)";
            return false;
        }
        if (!http::IsBcryptHash(hash)) {
            error = "basic_auth_users: the bcrypt hash of " + EscapeForLog(name) + " has cost " + std::to_string(cost) +
                    "; costs from " + std::to_string(http::kMinBcryptCost) + " to " + std::to_string(http::kMaxBcryptCost) +
                    " are taken";
            return false;
        }
        // Names cannot repeat here, since LoadStrictYaml refuses a key given twice.
        config.users.emplace_back(name, hash);
    }
    return true;
}

// The bytes of a file that the web config names, or nothing with why in `error`.
bool Load(const std::string& what, const std::string& path, std::string& into, std::string& error) {
    std::string why;
    auto text = ReadRegularFile(path, kMaxTlsFileBytes, why);
    if (!text) {
        error = "tls_server_config's " + what + " " + path + " " + why;
        return false;
    }
    into = std::move(*text);
    return true;
}

}  // namespace

std::optional<WebConfig> ParseWebConfig(const std::string& text, const std::string& folder, std::string& error) {
    WebConfig config;
    std::string why;
    const std::optional<YAML::Node> root = LoadStrictYaml(text, why);
    if (!root) {
        error = "the web config is refused: " + why;
        return std::nullopt;
    }
    try {
        if (root->IsNull()) return config;  // an empty file: neither TLS nor users
        if (!root->IsMap()) {
            error = "the web config must be a map";
            return std::nullopt;
        }
        if (!OnlyKeys(*root, {"tls_server_config", "basic_auth_users"}, "", error)) return std::nullopt;
        // A section with no value counts as absent, but an empty map {} goes to ReadTls and fails
        // for want of cert_file.
        if (const YAML::Node tls = (*root)["tls_server_config"]; tls && !tls.IsNull()) {
            if (!ReadTls(tls, folder, config, error)) return std::nullopt;
        }
        if (const YAML::Node users = (*root)["basic_auth_users"]; users && !users.IsNull()) {
            if (!ReadUsers(users, config, error)) return std::nullopt;
        }
    } catch (const YAML::Exception& exception) {
        error = "the web config is refused: " + exception.msg;
        return std::nullopt;
    }
    return config;
}

std::optional<WebConfig> ReadWebConfig(const std::string& path, std::string& error) {
    std::string why;
    const std::optional<std::string> text = ReadRegularFile(path, kMaxWebConfigBytes, why);
    if (!text) {
        error = "the web config " + path + " " + why;
        return std::nullopt;
    }
    // Made absolute first because a bare web.yml has no parent path; a symbolic link is not
    // followed, so the folder is the link's own.
    const std::string folder = std::filesystem::absolute(path).parent_path().string();
    auto config = ParseWebConfig(*text, folder, error);
    // The first failed load skips the other, so `error` keeps its reason, and the whole config is
    // dropped.
    if (config && config->tls &&
        (!Load("cert_file", config->tls->certFile, config->tls->certificate, error) ||
         !Load("key_file", config->tls->keyFile, config->tls->key, error))) {
        config.reset();
    }
    if (!config) error = path + ": " + error;
    return config;
}

}  // namespace omba::exporter
