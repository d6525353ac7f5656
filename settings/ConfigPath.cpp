/*
 * Builds the settings file's path without checking that the file exists. An absolute
 * XDG_CONFIG_HOME comes first; otherwise the base is .config under the home directory, taken from
 * HOME, then from the effective user's password database entry, then /.
 */
#include "omba/settings/Settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace omba {
namespace {

// An environment variable that holds an absolute path, as the XDG base directories require.
std::optional<std::string> AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::string(value);
}

std::string HomeDirectory() {
    if (auto home = AbsoluteVariable("HOME")) return *home;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A user without an entry is no error to getpwuid_r: it returns 0 and leaves found null, hence
    // both tests.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return "/";
}

std::string WithoutFinalSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string SettingsFilePath() {
    std::string base;
    if (auto config = AbsoluteVariable("XDG_CONFIG_HOME")) {
        base = WithoutFinalSlash(*config);
    } else {
        base = WithoutFinalSlash(HomeDirectory());
        // The root keeps its slash, so / gives /.config, while /home/u/ gives /home/u/.config.
        base += base == "/" ? ".config" : "/.config";
    }
    if (base != "/") base += '/';
    return base + "OmbaTelvoraXml/OmbaTelvoraXml.conf";
}

}  // namespace omba
