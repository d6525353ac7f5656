/*
 * Turns the exporter's arguments into a CommandLine, or into a message that says why they cannot
 * be used. One table of options feeds the program's frame, the option list of the usage text and
 * the parser. The parser's result is then read option by option, and the first fault ends the
 * parse. Only the address and the byte count are interpreted here; the names of files are passed
 * on as text.
 */
#include "CommandLine.h"

#include "omba/common/Options.h"
#include "omba/common/ProgramFrame.h"

#include <charconv>

namespace omba::exporter {

namespace {

// A new option takes three edits: a row here, its place in the synopsis that MakeUsage writes by
// hand, and a read in ParseCommandLine, without which its value goes nowhere.
constexpr OptionSpec kOptions[] = {
    {"--listen", "HOST:PORT", "where to listen (default 127.0.0.1:9877; port 0 picks a free one;\n"
                              "an IPv6 address in brackets, [::1]:9877)"},
    {"--company", "CODE", "the company code sent to the feed"},
    {"--user", "NAME", "the user name whose digest, with the password, is sent to the feed"},
    {"--password-file", "FILE", "the password: a regular file owned by you, with no group or other\n"
                                "access, or a file in $CREDENTIALS_DIRECTORY; without it the password\n"
                                "is OMBATELVORAXML_EXPORTER_PASSWORD, else empty"},
    {"--feed", "URL", "the feed address, replacing the settings file's FeedBaseAddress and\n"
                      "OMBATELVORAXML_FEED_BASE_ADDRESS; one of the three is required"},
    {"--sample-timezone", "ZONE", "the time zone of the stations' sample times, as named in the system's\n"
                                  "zone data (Europe/Rome); empty, the default, is the local zone"},
    {"--max-answer-bytes-in-flight", "BYTES",
     "the bytes of feed answers that the probes in flight may hold together\n"
     "(default 1073741824, 1 GiB); a probe that would pass it fails as busy"},
    {"--web-config", "FILE", "TLS and Basic authentication, as Prometheus' exporters read them:\n"
                             "tls_server_config (cert_file, key_file) and basic_auth_users (user\n"
                             "names to bcrypt hashes); needed to listen beyond loopback"},
    {"--stations", "FILE", "the only IMEIs that may be probed, one a line (# begins a comment);\n"
                           "a probe of another gets 403 and the feed is not asked"},
    {"--help", "", "this text"},
    {"--version", "", "the program's version"},
    {"--password", "", "",
     "the password is never an argument: use --password-file or OMBATELVORAXML_EXPORTER_PASSWORD"},
};

std::string MakeUsage() {
    return "Usage: ombatelvoraxml-exporter --company CODE --user NAME [--password-file FILE] [--feed URL]\n"
           "                               [--listen HOST:PORT] [--sample-timezone ZONE]\n"
           "                               [--max-answer-bytes-in-flight BYTES]\n"
           "                               [--web-config FILE] [--stations FILE]\n"
           "       ombatelvoraxml-exporter --help | --version\n"
           "A Prometheus exporter of the stations' current values: Prometheus passes the station as\n"
           "GET /probe?imei=IMEI and the exporter asks the feed at that moment. /metrics gives the\n"
           "exporter's own metrics.\n" +
           OptionLines(kOptions, 23) +
           std::string(kArgumentRule) + " A usage error (exit\n"
           "status 2) says what was wrong.\n";
}

// Writes to `line` only when the whole value is good, and otherwise fills `error` and leaves
// `line` as it was.
bool ParseBytes(const std::string& value, CommandLine& line, std::string& error) {
    std::size_t bytes = 0;
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), bytes);
    // from_chars takes no sign or leading space for an unsigned type, and reports a number too
    // large for size_t as a failure. It stops quietly at the first character that is not a digit,
    // hence the test of `end`: "64k" would otherwise pass as 64. Zero is refused as well.
    if (value.empty() || failure != std::errc() || end != value.data() + value.size() || bytes == 0) {
        error = "--max-answer-bytes-in-flight takes a number of bytes, at least 1";
        return false;
    }
    line.maxAnswerBytesInFlight = bytes;
    return true;
}

}  // namespace

const ProgramFrame& Frame() {
    // Built at the first call and kept for the life of the process, so the reference given out
    // stays good.
    static const ProgramFrame frame("ombatelvoraxml-exporter", kOptions, MakeUsage);
    return frame;
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error) {
    CommandLine line;
    const auto parsed = ParseOptions(kOptions, arguments, error);
    if (!parsed) return std::nullopt;
    // Without the option, the host and port keep the defaults of CommandLine.
    if (const auto listen = parsed->Value("--listen")) {
        const auto address = ParseListenAddress(*listen, error);
        if (!address) return std::nullopt;
        line.host = address->host;
        line.port = address->port;
    }
    // An absent option skips ParseBytes and leaves the field empty: the default that the help text
    // names is not filled in here.
    if (const auto bytes = parsed->Value("--max-answer-bytes-in-flight"); bytes && !ParseBytes(*bytes, line, error)) {
        return std::nullopt;
    }
    const auto company = parsed->Value("--company");
    const auto user = parsed->Value("--user");
    // Checked after the values above, so a bad --listen is reported before a missing --company.
    if (!company || !user) {
        error = "--company and --user are required";
        return std::nullopt;
    }
    line.company = *company;
    line.user = *user;
    // These stay optional, so that the caller can tell an option left out from one that was given.
    line.passwordFile = parsed->Value("--password-file");
    line.feed = parsed->Value("--feed");
    line.sampleTimeZone = parsed->Value("--sample-timezone").value_or("");
    line.webConfig = parsed->Value("--web-config");
    line.stations = parsed->Value("--stations");
    return line;
}

}  // namespace omba::exporter
