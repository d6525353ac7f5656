/*
 * Turns the argument list into a CommandLine and keeps the one option table that the parser, the
 * usage text and the program frame share. ParseOptions splits the arguments by that table;
 * ParseCommandLine then settles the mode and which options may stand together. The modes are
 * tested in a fixed order, settings, compose, query, and each test relies on the earlier ones
 * having returned or taken their options out. A refusal writes its reason to the error string and
 * yields no value.
 */
#include "CommandLine.h"

#include "omba/common/Options.h"
#include "omba/common/ProgramFrame.h"

namespace omba::cli {
namespace {

constexpr OptionSpec kOptions[] = {
    {"--company", "CODE", "company code (may be empty)"},
    {"--user", "NAME", "user name (may be empty)"},
    {"--imei", "IMEI", "the station's IMEI (may be empty)"},
    {"--feed", "URL", "feed address, instead of the FeedBaseAddress setting"},
    {"--password-stdin", "", "read the password from the first line of standard input;\n"
                             "without it the PasswordPreset setting is used, else an empty password"},
    {"--compose", "FILE", "print the report of a saved feed answer (- for standard input)"},
    {"--format", "FORMAT", "text (the report, the default) or json (one JSON document)"},
    {"--show-settings", "", "print where the settings file is, the feed address a query would use\n"
                            "and whether a password preset is in force, then end"},
    {"--help", "", "this text"},
    {"--version", "", "the program's version"},
};

std::string MakeUsage() {
    return "Usage:\n"
           "  ombatelvoraxml-query --company CODE --user NAME --imei IMEI [--feed URL] [--password-stdin]\n"
           "                       [--format text|json]\n"
           "  ombatelvoraxml-query --compose FILE [--format text|json]   (FILE may be - for standard input)\n"
           "  ombatelvoraxml-query --show-settings [--feed URL]\n"
           "  ombatelvoraxml-query --help | --version\n"
           "\n"
           "Query mode asks the current-values feed for one station and prints its report; compose mode\n"
           "prints the report of a saved feed answer.\n" +
           OptionLines(kOptions, 21) +
           "\n" + std::string(kArgumentRule) +
           "\n"
           "Exit status: 0 result printed, 1 warning (on standard error), 2 usage error.\n";
}

// The match is exact, so "JSON" gives nothing and the caller words the error.
std::optional<Format> ParseFormat(const std::string& name) {
    if (name == "text") return Format::Text;
    if (name == "json") return Format::Json;
    return std::nullopt;
}

}  // namespace

// Built on the first call and shared by later ones.
const ProgramFrame& Frame() {
    static const ProgramFrame frame("ombatelvoraxml-query", kOptions, MakeUsage);
    return frame;
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error) {
    CommandLine line;
    const auto parsed = ParseOptions(kOptions, arguments, error);
    if (!parsed) return std::nullopt;
    // A copy, since --format is taken out of it below.
    auto values = parsed->values;
    const bool passwordFromStdin = parsed->Has("--password-stdin");
    if (parsed->Has("--show-settings")) {
        // With --show-settings --format json the count is 2 but there is no --feed, so 1 is
        // expected and the arguments are refused.
        if (parsed->Count() != (values.contains("--feed") ? 2u : 1u)) {
            error = "--show-settings takes no other option but --feed";
            return std::nullopt;
        }
        line.mode = CommandLine::Mode::ShowSettings;
        line.query.feed = parsed->Value("--feed");
        return line;
    }
    if (const auto format = values.find("--format"); format != values.end()) {
        const auto chosen = ParseFormat(format->second);
        if (!chosen) {
            error = "--format takes text or json";
            return std::nullopt;
        }
        line.format = *chosen;
        // Taken out so that --compose FILE --format json leaves one entry and passes the size test
        // below.
        values.erase(format);
    }
    if (values.contains("--compose")) {
        if (values.size() != 1 || passwordFromStdin) {
            error = "--compose takes no other option but --format";
            return std::nullopt;
        }
        line.mode = CommandLine::Mode::Compose;
        line.composeFile = values["--compose"];
        return line;
    }
    // Only presence is required: --company "" passes with an empty code. The first one missing, in
    // this order, is named. Past this loop the look-ups of these three cannot insert empty
    // entries.
    for (const char* required : {"--company", "--user", "--imei"}) {
        if (!values.contains(required)) {
            error = std::string("missing ") + required;
            return std::nullopt;
        }
    }
    line.query.company = values["--company"];
    line.query.user = values["--user"];
    line.query.imei = values["--imei"];
    // Left unset when not given, which stays distinct from an empty address.
    if (values.contains("--feed")) line.query.feed = values["--feed"];
    line.query.passwordFromStdin = passwordFromStdin;
    return line;
}

}  // namespace omba::cli
