#include "CommandLine.h"

#include <charconv>

namespace omba::exporter {

const char kUsage[] =
    "Usage: ombatelvoraxml-exporter --company CODE --user NAME [--password-file FILE] [--feed URL]\n"
    "                               [--listen HOST:PORT] [--sample-timezone ZONE]\n"
    "                               [--max-answer-bytes-in-flight BYTES]\n"
    "                               [--web-config FILE] [--stations FILE]\n"
    "       ombatelvoraxml-exporter --help | --version\n"
    "A Prometheus exporter of the stations' current values: Prometheus passes the station as\n"
    "GET /probe?imei=IMEI and the exporter asks the feed at that moment. /metrics gives the\n"
    "exporter's own metrics.\n"
    "  --listen HOST:PORT   where to listen (default 127.0.0.1:9877; port 0 picks a free one)\n"
    "  --company CODE       the company code sent to the feed\n"
    "  --user NAME          the user name whose digest, with the password, is sent to the feed\n"
    "  --password-file FILE the password: a regular file owned by you, with no group or other\n"
    "                       access, or a file in $CREDENTIALS_DIRECTORY; without it the password\n"
    "                       is OMBATELVORAXML_EXPORTER_PASSWORD, else empty\n"
    "  --feed URL           the feed address, replacing the settings file's FeedBaseAddress and\n"
    "                       OMBATELVORAXML_FEED_BASE_ADDRESS; one of the three is required\n"
    "  --sample-timezone ZONE\n"
    "                       the time zone of the stations' sample times, as named in the system's\n"
    "                       zone data (Europe/Rome); empty, the default, is the local zone\n"
    "  --max-answer-bytes-in-flight BYTES\n"
    "                       the bytes of feed answers that the probes in flight may hold together\n"
    "                       (default 1073741824, 1 GiB); a probe that would pass it fails as busy\n"
    "  --web-config FILE    TLS and Basic authentication, as Prometheus' exporters read them:\n"
    "                       tls_server_config (cert_file, key_file) and basic_auth_users (user\n"
    "                       names to bcrypt hashes); needed to listen beyond loopback\n"
    "  --stations FILE      the only IMEIs that may be probed, one a line (# begins a comment);\n"
    "                       a probe of another gets 403 and the feed is not asked\n";

namespace {

bool ParseListen(const std::string& value, CommandLine& line, std::string& error) {
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        error = "--listen takes HOST:PORT";
        return false;
    }
    std::string host = value.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string port = value.substr(colon + 1);
    if (host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535) {
        error = "--listen takes HOST:PORT with a port from 0 to 65535";
        return false;
    }
    line.host = host;
    line.port = std::stoi(port);
    return true;
}

bool ParseBytes(const std::string& value, CommandLine& line, std::string& error) {
    std::size_t bytes = 0;
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), bytes);
    if (value.empty() || failure != std::errc() || end != value.data() + value.size() || bytes == 0) {
        error = "--max-answer-bytes-in-flight takes a number of bytes, at least 1";
        return false;
    }
    line.maxAnswerBytesInFlight = bytes;
    return true;
}

}  // namespace

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error) {
    CommandLine line;
    bool companyGiven = false;
    bool userGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "--version") {
            line.mode = argument == "--help" ? CommandLine::Mode::Help : CommandLine::Mode::Version;
            return line;
        }
        if (argument == "--password") {
            error = "the password is never an argument: use --password-file or OMBATELVORAXML_EXPORTER_PASSWORD";
            return std::nullopt;
        }
        if (argument != "--listen" && argument != "--company" && argument != "--user" &&
            argument != "--password-file" && argument != "--feed" && argument != "--sample-timezone" &&
            argument != "--max-answer-bytes-in-flight" &&
            argument != "--web-config" && argument != "--stations") {
            error = "unknown argument: " + argument;
            return std::nullopt;
        }
        if (i + 1 >= arguments.size()) {
            error = argument + " needs a value";
            return std::nullopt;
        }
        const std::string& value = arguments[++i];
        if (argument == "--listen") {
            if (!ParseListen(value, line, error)) return std::nullopt;
        } else if (argument == "--company") {
            line.company = value;
            companyGiven = true;
        } else if (argument == "--user") {
            line.user = value;
            userGiven = true;
        } else if (argument == "--max-answer-bytes-in-flight") {
            if (!ParseBytes(value, line, error)) return std::nullopt;
        } else if (argument == "--password-file") {
            line.passwordFile = value;
        } else if (argument == "--sample-timezone") {
            line.sampleTimeZone = value;
        } else if (argument == "--web-config") {
            line.webConfig = value;
        } else if (argument == "--stations") {
            line.stations = value;
        } else {
            line.feed = value;
        }
    }
    if (!companyGiven || !userGiven) {
        error = "--company and --user are required";
        return std::nullopt;
    }
    return line;
}

}  // namespace omba::exporter
