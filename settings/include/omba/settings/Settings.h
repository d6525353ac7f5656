#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace omba {

// Where the feed listens unless configured otherwise: the bundled demo feed on loopback.
inline constexpr char kDefaultFeedBaseAddress[] = "http://127.0.0.1:8765/feed/CurrentValues.aspx";

// The variable that, when not empty, overrides the settings file's FeedBaseAddress.
inline constexpr char kFeedAddressVariable[] = "OMBATELVORAXML_FEED_BASE_ADDRESS";

// Where a feed address came from.
enum class FeedAddressOrigin { Option, Environment, File, BuiltIn };

struct Settings {
    std::string feedBaseAddress = kDefaultFeedBaseAddress;
    // File or Environment (kFeedAddressVariable) when set by either, BuiltIn for the default.
    FeedAddressOrigin feedBaseAddressOrigin = FeedAddressOrigin::BuiltIn;
    std::optional<std::string> passwordPreset;  // absent when not configured or not trusted
    std::optional<std::string> passwordPresetIgnored;  // why a PasswordPreset line was not taken
    std::string path;                           // the settings file's path
    bool fileRead = false;                      // the file was there and trusted
    std::optional<std::string> refusal;         // why the file was ignored whole, when it was
};

struct FeedAddressChoice {
    std::string address;
    FeedAddressOrigin origin = FeedAddressOrigin::BuiltIn;
};

// The one rule of precedence: the address given on the command line (--feed) overrides the
// settings, whose environment variable overrides their file; without any of them, the built-in
// address.
FeedAddressChoice FeedAddressFor(const Settings& settings, const std::optional<std::string>& given);

// The rule of every digest: a password's digest goes only to an address the user gave. The address
// that FeedAddressFor chooses, or nothing when that is the built-in one.
std::optional<std::string> UserFeedAddress(const Settings& settings, const std::optional<std::string>& given);

// Where a query goes: UserFeedAddress, else the built-in demo address for an empty password only. Nothing, and in `problem`
// the failure's description ("indirizzo del servizio non configurato: impostare FeedBaseAddress
// in PATH", then why the file was ignored, if it was), when no address may be used.
std::optional<std::string> ChooseFeedAddress(const Settings& settings, const std::optional<std::string>& given,
                                             bool emptyPassword, std::string& problem);

// The settings file: $XDG_CONFIG_HOME/OmbaTelvoraXml/OmbaTelvoraXml.conf when XDG_CONFIG_HOME is an
// absolute path, else $HOME/.config/OmbaTelvoraXml/OmbaTelvoraXml.conf.
std::string SettingsFilePath();

// Reads FeedBaseAddress and PasswordPreset from the [General] section of the settings file (keys
// before any section header belong to it); a non-empty OMBATELVORAXML_FEED_BASE_ADDRESS overrides
// FeedBaseAddress. Each value is the text after the first '=' without the blanks around it.
// Links are followed and the file itself is judged: anything but a regular file, a file owned by
// another user or one that group or others can write is ignored whole. PasswordPreset is a
// secret: it is ignored too unless group and others have no access to the file. Every refusal
// is a warning on `diagnostics`; nothing is ever written.
Settings LoadSettings(std::ostream& diagnostics);

// Reads a password file: the password that PasswordInText finds in it. The file must be a
// regular file (links are followed) owned by the user that group and others have no access to;
// inside $CREDENTIALS_DIRECTORY (systemd's LoadCredential) a file owned by root with mode 0400,
// or 0440 with an ACL, is trusted too. On refusal a warning naming the file, never its content, goes to
// `diagnostics` and nothing is returned.
std::optional<std::string> ReadSecretFile(const std::string& path, std::ostream& diagnostics);

}  // namespace omba
