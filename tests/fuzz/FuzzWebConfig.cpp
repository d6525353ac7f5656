// Fuzz target: the web config as it is parsed, the files it names left unopened. A text is either
// refused with a reason, whose line, where it names one, is a line of the text; or it is read into
// a value that a writer of its own here turns back into a text that reads as the same value. A
// value read holds only what the exporter can use: users named once, without a colon, each with a
// bcrypt hash of a cost it takes, and absolute paths.

#include "WebConfig.h"
#include "omba/http/BasicAuth.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>

namespace {

void Fail(int line) {
    std::fprintf(stderr, "the check on line %d failed\n", line);
    std::abort();
}

#define CHECK(condition) ((condition) ? (void)0 : Fail(__LINE__))

constexpr char kFolder[] = "/etc/ombatelvoraxml";

// The lines a reason names, none over the text's last line.
void CheckLines(const std::string& error, const std::string& text) {
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    static const std::regex kLine("lines? ([0-9]+)(?: and ([0-9]+))?");
    for (auto it = std::sregex_iterator(error.begin(), error.end(), kLine); it != std::sregex_iterator(); ++it) {
        for (std::size_t group = 1; group <= 2; ++group) {
            if (!(*it)[group].matched) continue;
            const auto number = std::stoull((*it)[group].str());
            CHECK(number >= 1 && number <= lines);
        }
    }
}

std::string Write(const omba::exporter::WebConfig& config) {
    YAML::Emitter out;
    out.SetOutputCharset(YAML::EscapeNonAscii);
    out << YAML::BeginMap;
    if (config.tls) {
        out << YAML::Key << "tls_server_config" << YAML::Value << YAML::BeginMap;
        out << YAML::Key << "cert_file" << YAML::Value << YAML::DoubleQuoted << config.tls->certFile;
        out << YAML::Key << "key_file" << YAML::Value << YAML::DoubleQuoted << config.tls->keyFile;
        out << YAML::EndMap;
    }
    if (!config.users.empty()) {
        out << YAML::Key << "basic_auth_users" << YAML::Value << YAML::BeginMap;
        for (const auto& [name, hash] : config.users) out << YAML::Key << YAML::DoubleQuoted << name << YAML::Value << hash;
        out << YAML::EndMap;
    }
    out << YAML::EndMap;
    CHECK(out.good());
    return out.c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto config = omba::exporter::ParseWebConfig(text, kFolder, error);
    if (!config) {
        CHECK(!error.empty());
        CheckLines(error, text);
        return 0;
    }
    std::set<std::string> names;
    for (const auto& [name, hash] : config->users) {
        CHECK(!name.empty() && name.find(':') == std::string::npos);
        CHECK(names.insert(name).second);
        CHECK(omba::http::IsBcryptHash(hash));
    }
    if (config->tls) CHECK(config->tls->certFile.starts_with('/') && config->tls->keyFile.starts_with('/'));

    const std::string written = Write(*config);
    std::string again;
    const auto reread = omba::exporter::ParseWebConfig(written, "/elsewhere", again);
    CHECK(reread.has_value());
    CHECK(reread->users == config->users);
    CHECK(reread->tls.has_value() == config->tls.has_value());
    if (config->tls) CHECK(reread->tls->certFile == config->tls->certFile && reread->tls->keyFile == config->tls->keyFile);
    return 0;
}
