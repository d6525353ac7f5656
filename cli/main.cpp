// ombatelvoraxml-query: the station query from the command line.

#include "CommandLine.h"
#include "omba/feed/ComposeReport.h"
#include "omba/feed/FeedError.h"
#include "omba/feed/GetCurrentValues.h"
#include "omba/settings/Settings.h"

#include <fstream>
#include <iostream>
#include <iterator>

namespace {

using omba::cli::CommandLine;

// The first line of standard input without its line end (LF or CR LF).
std::string ReadPasswordLine() {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int Warn(const std::string& message) {
    std::cerr << message << '\n';
    return 1;
}

int PrintReport(const std::string& report) {
    std::cout.write(report.data(), static_cast<std::streamsize>(report.size()));
    std::cout.flush();
    return std::cout ? 0 : 1;
}

int RunQuery(const omba::cli::QueryRequest& request) {
    const omba::Settings settings = omba::LoadSettings(std::cerr);
    std::string password;
    if (request.passwordFromStdin) {
        password = ReadPasswordLine();
    } else if (settings.passwordPreset) {
        password = *settings.passwordPreset;
    }

    omba::QueryOptions options;
    options.feedBaseAddress = request.feed.value_or(settings.feedBaseAddress);
    std::string warning;
    bool warned = false;
    options.warn = [&](const std::string& message) {
        warning = message;
        warned = true;
    };
    const std::string report = omba::GetCurrentValues(request.company, request.user, password, request.imei, options);
    if (warned) return Warn(warning);
    return PrintReport(report);
}

int RunCompose(const std::string& file) {
    std::string bytes;
    if (file == "-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) return Warn("Si è verificato un errore: impossibile leggere il file \"" + file + "\"");
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return Warn("Si è verificato un errore: impossibile leggere il file \"" + file + "\"");
    }
    try {
        return PrintReport(omba::RenderReport(omba::ComposeSnapshot(std::move(bytes), "")));
    } catch (const omba::FeedError& error) {
        return Warn("Si è verificato un errore: " + error.description());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::string error;
    const auto line = omba::cli::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!line) {
        std::cerr << "ombatelvoraxml-query: " << error << "\n\n" << omba::cli::kUsage;
        return 2;
    }
    switch (line->mode) {
        case CommandLine::Mode::Help:
            std::cout << omba::cli::kUsage;
            return 0;
        case CommandLine::Mode::Version:
            std::cout << "ombatelvoraxml-query 1.00\n";
            return 0;
        case CommandLine::Mode::Compose:
            return RunCompose(line->composeFile);
        case CommandLine::Mode::Query:
            break;
    }
    return RunQuery(line->query);
}
