#pragma once

// The command line of the project's programs: one table of options drives both the parsing and
// the option lines of the usage text.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace omba {

struct OptionSpec {
    std::string_view name;     // "--feed"
    std::string_view value;    // what the usage calls its value ("URL"); empty for a flag
    std::string_view help;     // its lines in the usage text, '\n' between them
    std::string_view refusal = {};  // when not empty: the option is refused with this reason, and not shown
};

struct ParsedOptions {
    std::map<std::string, std::string, std::less<>> values;  // the options with a value
    std::vector<std::string> flags;                           // the flags given, in order

    bool Has(std::string_view name) const;
    std::optional<std::string> Value(std::string_view name) const;
    // How many options of either kind were given.
    std::size_t Count() const { return values.size() + flags.size(); }
};

// Parses the arguments after the program name against the table. Every argument must be
// well-formed UTF-8, every argument an option of the table, an option given once, and an option
// with a value followed by it (which may begin with "--"). Otherwise returns nothing and writes
// why to `error`: "an argument is not valid UTF-8", "the value of --X is not valid UTF-8",
// "unknown argument: A", "--X needs a value", "--X is given twice", or the option's refusal.
std::optional<ParsedOptions> ParseOptions(std::span<const OptionSpec> table, const std::vector<std::string>& arguments,
                                          std::string& error);

// The option lines of a usage text: each option (with its value) from column 2, and its help
// from column `helpColumn`, on the next line when the option is too long for it.
std::string OptionLines(std::span<const OptionSpec> table, std::size_t helpColumn);

struct ListenAddress {
    std::string host;  // as bind() takes it: no brackets around an IPv6 address
    int port = 0;      // 0 to 65535; 0 picks a free port
};

// HOST:PORT, the host possibly an IPv6 address in brackets ("[::1]:9877"), which are removed;
// the port is 1 to 5 decimal digits, at most 65535, with nothing after them. Returns nothing and
// writes why to `error` ("--listen takes HOST:PORT with a port from 0 to 65535") otherwise.
std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& error);

// The host as an address shows it: an IPv6 address in brackets.
std::string HostInAddress(std::string_view host);

}  // namespace omba
