#pragma once

#include "omba/common/ProgramFrame.h"

#include <optional>
#include <string>
#include <vector>

namespace omba::cli {

// How a station's values are written: the plain-text report, or one JSON document.
enum class Format { Text, Json };

struct QueryRequest {
    std::string company;
    std::string user;
    std::string imei;
    std::optional<std::string> feed;
    bool passwordFromStdin = false;
};

struct CommandLine {
    enum class Mode { Query, Compose, ShowSettings };
    Mode mode = Mode::Query;
    Format format = Format::Text;
    QueryRequest query;
    std::string composeFile;  // "-" for standard input
};

// The program's frame: its usage text, made from the table of options, its usage errors, and
// --help, -h and --version, which are answered before the arguments are parsed.
const ProgramFrame& Frame();

// Parses the arguments after the program name, which hold neither --help, -h nor --version. Returns nothing, and writes why to `error`, when
// they do not follow the usage: every argument must be well-formed UTF-8 and each option is given
// once.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error);

}  // namespace omba::cli
