#include "omba/common/ProgramFrame.h"

#include "omba/ProjectInfo.h"

#include <algorithm>
#include <iostream>

namespace omba {

ProgramFrame::ProgramFrame(std::string_view name, std::span<const OptionSpec> options, std::string (*makeUsage)())
    : name_(name), options_(options), makeUsage_(makeUsage) {}

const std::string& ProgramFrame::Usage() const {
    std::call_once(made_, [this] { usage_ = makeUsage_(); });
    return usage_;
}

std::optional<std::string> ProgramFrame::HelpOrVersion(const std::vector<std::string>& arguments) const {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") return Usage();
        if (argument == "--version") return std::string(name_) + ' ' + kVersion + '\n';
        const auto option = std::find_if(options_.begin(), options_.end(),
                                         [&argument](const OptionSpec& entry) { return entry.name == argument; });
        if (option != options_.end() && !option->value.empty()) ++i;  // its value, whatever it says
    }
    return std::nullopt;
}

std::string ProgramFrame::UsageError(std::string_view problem) const {
    return std::string(name_) + ": " + std::string(problem) + "\n\n" + Usage();
}

int ReportUsageError(const ProgramFrame& frame, std::string_view problem) {
    std::cerr << frame.UsageError(problem) << std::flush;
    return 2;
}

std::optional<int> TakeArguments(const ProgramFrame& frame, int argc, char** argv,
                                 const std::function<bool(const std::vector<std::string>&, std::string&)>& parse) {
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    if (const auto text = frame.HelpOrVersion(arguments)) {
        std::cout << *text << std::flush;
        return 0;
    }
    std::string error;
    if (!parse(arguments, error)) return ReportUsageError(frame, error);
    return std::nullopt;
}

}  // namespace omba
