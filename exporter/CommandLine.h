#pragma once

#include "omba/common/ProgramFrame.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace omba::exporter {

// The program's frame: its usage text, made from the table of options, its usage errors, and
// --help, -h and --version, which are answered before the arguments are parsed.
const ProgramFrame& Frame();

struct CommandLine {
    std::string host = "127.0.0.1";  // as bind() takes it: no brackets around an IPv6 address
    int port = 9877;
    std::string company;
    std::string user;
    std::optional<std::string> passwordFile;
    std::optional<std::string> feed;
    std::string sampleTimeZone;  // empty: the local zone
    std::optional<std::size_t> maxAnswerBytesInFlight;
    std::optional<std::string> webConfig;  // TLS and Basic authentication
    std::optional<std::string> stations;   // the only IMEIs probed
};

// Parses the arguments after the program name, which hold neither --help, -h nor --version. Returns nothing, and writes why to `error`, when
// they do not follow the usage: every argument must be well-formed UTF-8 and each option is given
// once.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error);

}  // namespace omba::exporter
