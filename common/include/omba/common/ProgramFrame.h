#pragma once

// The frame of the project's programs (the query, the exporter, the demo feed): their usage text,
// a usage error, and --help, -h and --version, answered the same way by each.

#include "omba/common/Options.h"

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace omba {

// The rule of the arguments, which every program's usage states.
inline constexpr std::string_view kArgumentRule = "Each option may be given once; every argument must be UTF-8 text.";

class ProgramFrame {
public:
    // `options` is the program's table; `makeUsage` makes its usage text, once, when it is first needed.
    ProgramFrame(std::string_view name, std::span<const OptionSpec> options, std::string (*makeUsage)());

    std::string_view name() const { return name_; }
    const std::string& Usage() const;

    // What --help (or -h) or --version asks for when one of them stands anywhere among the
    // arguments, as an option and not as the value of one: the usage, or "NAME VERSION" and a line
    // feed. The first of them wins, whatever else the arguments hold.
    std::optional<std::string> HelpOrVersion(const std::vector<std::string>& arguments) const;

    // A usage error's text: "NAME: PROBLEM", a blank line, then the usage.
    std::string UsageError(std::string_view problem) const;

private:
    std::string_view name_;
    std::span<const OptionSpec> options_;
    std::string (*makeUsage_)();
    mutable std::once_flag made_;
    mutable std::string usage_;
};

// The arguments after the program's name as a server takes them: help or version is written to
// standard output and a usage error (when `parse` returns false and says why) to standard error,
// and then their exit status is returned, 0 or 2. Nothing when the program goes on.
std::optional<int> TakeArguments(const ProgramFrame& frame, int argc, char** argv,
                                 const std::function<bool(const std::vector<std::string>&, std::string&)>& parse);

// Writes the usage error to standard error and returns its exit status, 2.
int ReportUsageError(const ProgramFrame& frame, std::string_view problem);

}  // namespace omba
