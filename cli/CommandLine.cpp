#include "CommandLine.h"

#include "omba/common/Utf8.h"

#include <map>

namespace omba::cli {

const char kUsage[] =
    "Usage:\n"
    "  ombatelvoraxml-query --company CODE --user NAME --imei IMEI [--feed URL] [--password-stdin]\n"
    "                       [--format text|json]\n"
    "  ombatelvoraxml-query --compose FILE [--format text|json]   (FILE may be - for standard input)\n"
    "  ombatelvoraxml-query --help | --version\n"
    "\n"
    "Query mode asks the current-values feed for one station and prints its report.\n"
    "  --company CODE     company code (may be empty)\n"
    "  --user NAME        user name (may be empty)\n"
    "  --imei IMEI        the station's IMEI (may be empty)\n"
    "  --feed URL         feed address, instead of the FeedBaseAddress setting\n"
    "  --password-stdin   read the password from the first line of standard input;\n"
    "                     without it the PasswordPreset setting is used, else an empty password\n"
    "Compose mode prints the report of a saved feed answer.\n"
    "  --format FORMAT    text (the report, the default) or json (one JSON document)\n"
    "\n"
    "Every argument must be UTF-8 text.\n"
    "Exit status: 0 result printed, 1 warning (on standard error), 2 usage error.\n";

namespace {

std::optional<Format> ParseFormat(const std::string& name) {
    if (name == "text") return Format::Text;
    if (name == "json") return Format::Json;
    return std::nullopt;
}

}  // namespace

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error) {
    CommandLine line;
    std::map<std::string, std::string> values;
    bool passwordFromStdin = false;
    bool help = false;
    bool version = false;
    const std::map<std::string, bool> known = {
        {"--company", true},         {"--user", true},  {"--imei", true},     {"--feed", true},  {"--compose", true},
        {"--password-stdin", false}, {"--help", false}, {"--version", false}, {"--format", true}};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!omba::IsValidUtf8(argument)) {
            error = "an argument is not valid UTF-8";
            return std::nullopt;
        }
        const auto option = known.find(argument);
        if (option == known.end()) {
            error = "unknown argument: " + argument;
            return std::nullopt;
        }
        if (option->second) {
            if (i + 1 >= arguments.size()) {
                error = argument + " needs a value";
                return std::nullopt;
            }
            const std::string& value = arguments[++i];
            if (!omba::IsValidUtf8(value)) {
                error = "the value of " + argument + " is not valid UTF-8";
                return std::nullopt;
            }
            if (!values.emplace(argument, value).second) {
                error = argument + " is given twice";
                return std::nullopt;
            }
        } else if (argument == "--password-stdin") {
            passwordFromStdin = true;
        } else if (argument == "--help") {
            help = true;
        } else {
            version = true;
        }
    }

    if (help || version) {
        if (arguments.size() != 1) {
            error = "--help and --version stand alone";
            return std::nullopt;
        }
        line.mode = help ? CommandLine::Mode::Help : CommandLine::Mode::Version;
        return line;
    }
    if (const auto format = values.find("--format"); format != values.end()) {
        const auto parsed = ParseFormat(format->second);
        if (!parsed) {
            error = "--format takes text or json";
            return std::nullopt;
        }
        line.format = *parsed;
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
    for (const char* required : {"--company", "--user", "--imei"}) {
        if (!values.contains(required)) {
            error = std::string("missing ") + required;
            return std::nullopt;
        }
    }
    line.query.company = values["--company"];
    line.query.user = values["--user"];
    line.query.imei = values["--imei"];
    if (values.contains("--feed")) line.query.feed = values["--feed"];
    line.query.passwordFromStdin = passwordFromStdin;
    return line;
}

}  // namespace omba::cli
