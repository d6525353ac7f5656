/*
 * Shows which settings are in force without running a query. RunShowSettings loads them once, and
 * three helpers each turn them into one line ending in a line feed, which are joined and written
 * together.
 */
#include "Modes.h"
#include "Output.h"
#include "TextSafety.h"
#include "omba/settings/Settings.h"

#include <iostream>
#include <string>

namespace omba::cli {
namespace {

std::string FileLine(const Settings& settings) {
    std::string line = "settings file: " + settings.path + " (";
    // The first case that holds wins: a refusal is shown only when the file was not read, and "not
    // found" stands when neither is recorded.
    if (settings.fileRead) {
        line += "read";
    } else if (settings.refusal) {
        line += "refused: " + *settings.refusal;
    } else {
        line += "not found";
    }
    return line + ")\n";
}

std::string AddressLine(const Settings& settings, const std::optional<std::string>& given) {
    // The address given on the command line takes part in the choice, so the line shows what a
    // query with the same option would use.
    const FeedAddressChoice choice = FeedAddressFor(settings, given);
    // As in warnings: whatever stands between "//" and "@" goes, and no control reaches the terminal.
    std::string line = "feed address: " + ReplaceControlCharacters(RemoveCredentials(choice.address)) + " (";
    switch (choice.origin) {
        case FeedAddressOrigin::Option: line += "option"; break;
        case FeedAddressOrigin::Environment: line += std::string("environment: ") + kFeedAddressVariable; break;
        case FeedAddressOrigin::File: line += "file: " + settings.path; break;
        case FeedAddressOrigin::BuiltIn: line += "built-in"; break;
    }
    return line + ")\n";
}

std::string PasswordLine(const Settings& settings) {
    // Only the state is told, never the preset itself. An ignored one is followed by its reason.
    if (settings.passwordPreset) return "password preset: in force\n";
    if (settings.passwordPresetIgnored) return "password preset: ignored: " + *settings.passwordPresetIgnored + "\n";
    return "password preset: not set\n";
}

}  // namespace

int RunShowSettings(const std::optional<std::string>& feed) {
    // The warnings of the reading go to standard error, as in the other modes.
    const Settings settings = LoadSettings(std::cerr);
    // All three lines are built before anything is written, so an exception while making them
    // leaves standard output empty.
    WriteResult(FileLine(settings) + AddressLine(settings, feed) + PasswordLine(settings));
    return 0;
}

}  // namespace omba::cli
