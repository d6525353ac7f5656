/*
 * Parses command lines against a table of options, lays out that table as help text, and converts
 * between HOST:PORT text and its parts. ParseOptions stops at the first problem, writes it to the
 * caller's error and returns nothing; otherwise each argument ends up either in the flags or in
 * the map of values, which Has and Value then query.
 */
#include "omba/common/Options.h"

#include "omba/common/Utf8.h"

#include <algorithm>
#include <charconv>

namespace omba {

bool ParsedOptions::Has(std::string_view name) const {
    return values.contains(name) || std::find(flags.begin(), flags.end(), name) != flags.end();
}

std::optional<std::string> ParsedOptions::Value(std::string_view name) const {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

std::optional<ParsedOptions> ParseOptions(std::span<const OptionSpec> table, const std::vector<std::string>& arguments,
                                          std::string& error) {
    ParsedOptions parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!IsValidUtf8(argument)) {
            error = "an argument is not valid UTF-8";
            return std::nullopt;
        }
        // The whole argument must equal the name, so a joined form such as --listen=HOST:PORT is
        // unknown.
        const auto option =
            std::find_if(table.begin(), table.end(), [&](const OptionSpec& entry) { return entry.name == argument; });
        if (option == table.end()) {
            error = "unknown argument: " + argument;
            return std::nullopt;
        }
        // Tested before any value is looked at, so a refused option gives its own explanation and
        // whatever follows it is never echoed.
        if (!option->refusal.empty()) {
            error = std::string(option->refusal);
            return std::nullopt;
        }
        if (parsed.Has(argument)) {
            error = argument + " is given twice";
            return std::nullopt;
        }
        if (option->value.empty()) {
            parsed.flags.push_back(argument);
            continue;
        }
        if (i + 1 >= arguments.size()) {
            error = argument + " needs a value";
            return std::nullopt;
        }
        // Advancing the index consumes the value, so it is never looked up as an option, even if
        // it begins with "--".
        const std::string& value = arguments[++i];
        if (!IsValidUtf8(value)) {
            error = "the value of " + argument + " is not valid UTF-8";
            return std::nullopt;
        }
        parsed.values.emplace(argument, value);
    }
    return parsed;
}

std::string OptionLines(std::span<const OptionSpec> table, std::size_t helpColumn) {
    std::string lines;
    for (const OptionSpec& entry : table) {
        if (!entry.refusal.empty()) continue;
        std::string head = "  ";
        head.append(entry.name);
        if (!entry.value.empty()) head.append(" ").append(entry.value);
        std::string_view help = entry.help;
        bool first = true;
        // At least one space must separate head and help. With column 23, a head of 22 characters
        // stays on the line with its help; one of 24 gets a line to itself.
        if (head.size() + 1 > helpColumn) {
            lines += head + '\n';
            first = false;
        }
        // Testing `first` as well prints the head of an option whose help is empty.
        while (!help.empty() || first) {
            const std::size_t end = std::min(help.find('\n'), help.size());
            lines += first ? head + std::string(helpColumn - head.size(), ' ') : std::string(helpColumn, ' ');
            lines.append(help.substr(0, end));
            lines += '\n';
            // Skips the line feed too; the cap covers the last line, which has none.
            help.remove_prefix(std::min(end + 1, help.size()));
            first = false;
        }
    }
    return lines;
}

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& error) {
    const auto refuse = [&]() -> std::optional<ListenAddress> {
        error = "--listen takes HOST:PORT with a port from 0 to 65535";
        return std::nullopt;
    };
    // The last colon splits host from port, because an IPv6 host has colons of its own: [::1]:9877
    // gives host ::1 and port 9877.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return refuse();
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty() || host.find_first_of("[]") != std::string_view::npos) return refuse();
    // Five digits at most keep the number within 99999, so the conversion cannot overflow and the
    // range check below settles the rest.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return refuse();
    int number = 0;
    const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (failure != std::errc() || end != port.data() + port.size() || number > 65535) return refuse();
    return ListenAddress{std::string(host), number};
}

// The reverse of the bracket stripping in ParseListenAddress: ::1 becomes [::1], while a host
// without a colon is returned unchanged.
std::string HostInAddress(std::string_view host) {
    if (host.find(':') == std::string_view::npos) return std::string(host);
    std::string shown = "[";
    shown.append(host).append("]");
    return shown;
}

}  // namespace omba
