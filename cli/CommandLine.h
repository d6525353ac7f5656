#pragma once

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
    enum class Mode { Query, Compose, Help, Version };
    Mode mode = Mode::Query;
    Format format = Format::Text;
    QueryRequest query;
    std::string composeFile;  // "-" for standard input
};

extern const char kUsage[];

// Parses the arguments after the program name. Returns nothing, and writes why to `error`, when
// they do not follow the usage; every argument must be well-formed UTF-8.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error);

}  // namespace omba::cli
