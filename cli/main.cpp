// ombatelvoraxml-query: the station query from the command line.

#include "CommandLine.h"
#include "Modes.h"
#include "Output.h"
#include "ReportFailures.h"

#include <string>
#include <vector>

namespace {

using omba::cli::CommandLine;

int Run(const std::vector<std::string>& arguments) {
    if (const auto text = omba::cli::Frame().HelpOrVersion(arguments)) {
        omba::cli::WriteResult(*text);
        return 0;
    }
    std::string error;
    const auto line = omba::cli::ParseCommandLine(arguments, error);
    if (!line) {
        omba::cli::WriteDiagnostic(omba::cli::Frame().UsageError(error), "");
        return 2;
    }
    switch (line->mode) {
        case CommandLine::Mode::ShowSettings: return omba::cli::RunShowSettings(line->query.feed);
        case CommandLine::Mode::Compose: return omba::cli::RunCompose(line->composeFile, line->format);
        case CommandLine::Mode::Query: break;
    }
    return omba::cli::RunQuery(line->query, line->format);
}

}  // namespace

int main(int argc, char** argv) {
    // The argument vector is built inside the callback, so running out of memory there is reported
    // like any other failure.
    return omba::cli::RunReportingFailures([&] { return Run(std::vector<std::string>(argv + 1, argv + argc)); });
}
