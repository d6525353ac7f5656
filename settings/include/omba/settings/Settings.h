#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace omba {

// Where the feed listens unless configured otherwise: the bundled demo feed on loopback.
inline constexpr char kDefaultFeedBaseAddress[] = "http://127.0.0.1:8765/feed/CurrentValues.aspx";

struct Settings {
    std::string feedBaseAddress = kDefaultFeedBaseAddress;
    std::optional<std::string> passwordPreset;  // absent when not configured or not trusted
};

// The settings file: $XDG_CONFIG_HOME/OmbaTelvoraXml/OmbaTelvoraXml.conf (~/.config by default).
std::string SettingsFilePath();

// Reads FeedBaseAddress and PasswordPreset from the [General] group of the settings file;
// OMBATELVORAXML_FEED_BASE_ADDRESS overrides FeedBaseAddress. PasswordPreset is a secret: it is
// ignored, with a warning on `diagnostics`, unless the file is a regular file owned by the user
// and unreadable by group and others. Nothing is ever written.
Settings LoadSettings(std::ostream& diagnostics);

}  // namespace omba
