#include "omba/settings/Settings.h"

#include "GeneralSection.h"
#include "TrustedFile.h"

#include <cstdlib>
#include <utility>

namespace omba {
Settings LoadSettings(std::ostream& diagnostics) {
    Settings settings;
    const std::string path = SettingsFilePath();
    settings.path = path;
    const TrustRules rules{.subject = "settings", .othersMayRead = true, .silentWhenMissing = true};
    std::string refusal;
    const auto file = ReadTrustedFile(path, rules, diagnostics, &refusal);
    if (file && LinesEndInCrAlone(file->content)) {
        // Ignored whole, as a refused file is (ReadGeneralSection says so).
        ReadGeneralSection(file->content, path, diagnostics);
        settings.refusal = "its lines end in CR alone (not LF or CR LF)";
    } else if (file) {
        settings.fileRead = true;
        const auto values = ReadGeneralSection(file->content, path, diagnostics);
        if (const auto address = values.find("FeedBaseAddress"); address != values.end() && !address->second.empty()) {
            settings.feedBaseAddress = address->second;
            settings.feedBaseAddressOrigin = FeedAddressOrigin::File;
        }
        if (const auto password = values.find("PasswordPreset"); password != values.end()) {
            // Like .pgpass: a secret is only taken from a file that no one else can read.
            if (file->othersHaveAccess) {
                settings.passwordPresetIgnored = "the settings file has group or world access";
                diagnostics << "ombatelvoraxml: PasswordPreset ignored: " << path
                            << " has group or world access; run chmod 600 on it\n";
            } else {
                settings.passwordPreset = password->second;
            }
        }
    } else if (!refusal.empty()) {
        settings.refusal = refusal;
    }
    if (const char* address = std::getenv(kFeedAddressVariable); address != nullptr && address[0] != '\0') {
        settings.feedBaseAddress = address;
        settings.feedBaseAddressOrigin = FeedAddressOrigin::Environment;
    }
    return settings;
}

FeedAddressChoice FeedAddressFor(const Settings& settings, const std::optional<std::string>& given) {
    if (given) return {*given, FeedAddressOrigin::Option};
    return {settings.feedBaseAddress, settings.feedBaseAddressOrigin};
}

std::optional<std::string> UserFeedAddress(const Settings& settings, const std::optional<std::string>& given) {
    FeedAddressChoice choice = FeedAddressFor(settings, given);
    if (choice.origin == FeedAddressOrigin::BuiltIn) return std::nullopt;
    return std::move(choice.address);
}

std::optional<std::string> ChooseFeedAddress(const Settings& settings, const std::optional<std::string>& given,
                                             bool emptyPassword, std::string& problem) {
    if (auto address = UserFeedAddress(settings, given)) return address;
    if (emptyPassword) return settings.feedBaseAddress;
    problem = "indirizzo del servizio non configurato: impostare FeedBaseAddress in " + settings.path;
    if (settings.refusal) problem += " (ignored: " + *settings.refusal + ")";
    return std::nullopt;
}

}  // namespace omba
