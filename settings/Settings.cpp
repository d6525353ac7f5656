#include "omba/settings/Settings.h"

#include "GeneralSection.h"
#include "TrustedFile.h"

#include <cstdlib>

namespace omba {
namespace {

constexpr char kAddressVariable[] = "OMBATELVORAXML_FEED_BASE_ADDRESS";

}  // namespace

Settings LoadSettings(std::ostream& diagnostics) {
    Settings settings;
    const std::string path = SettingsFilePath();
    const TrustRules rules{.subject = "settings", .othersMayRead = true, .silentWhenMissing = true};
    if (const auto file = ReadTrustedFile(path, rules, diagnostics)) {
        const auto values = ReadGeneralSection(file->content, path, diagnostics);
        if (const auto address = values.find("FeedBaseAddress"); address != values.end() && !address->second.empty()) {
            settings.feedBaseAddress = address->second;
        }
        if (const auto password = values.find("PasswordPreset"); password != values.end()) {
            // Like .pgpass: a secret is only taken from a file that no one else can read.
            if (file->othersHaveAccess) {
                diagnostics << "ombatelvoraxml: PasswordPreset ignored: " << path
                            << " has group or world access; run chmod 600 on it\n";
            } else {
                settings.passwordPreset = password->second;
            }
        }
    }
    if (const char* address = std::getenv(kAddressVariable); address != nullptr && address[0] != '\0') {
        settings.feedBaseAddress = address;
    }
    return settings;
}

}  // namespace omba
