// The command line shared by the three programs: the table of options, the usage lines it makes,
// and the one reading of --listen.

#include "omba/common/Options.h"
#include "omba/common/ProgramFrame.h"
#include "omba/ProjectInfo.h"

#include <gtest/gtest.h>

namespace {

// Runs tables of arguments through the option parser, the usage formatter, the --listen reader and
// ProgramFrame, and holds them to exact messages and layout. kTable feeds the parsing, formatting
// and frame tests with four kinds of row: an option with a value, a flag with two lines of help, a
// name too long for the help column, and an option refused with its own message. The frame test
// also depends on usagesMade, a counter at file scope that MakeTestUsage raises and nothing sets
// back.
constexpr omba::OptionSpec kTable[] = {
    {"--name", "NAME", "a value"},
    {"--flag", "", "a flag\non two lines"},
    {"--a-very-long-option-name", "VALUE", "its help on the next line"},
    {"--secret", "", "", "secrets are never arguments"},
};

TEST(ParseOptions, TakesEachOptionOnceAndSaysWhatWasWrong) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;  // empty: parsed
    };
    // The byte c3 opens a two-byte character that never ends, and ed a0 80 would encode U+D800,
    // which UTF-8 forbids. When the bad byte is in an option's name, the message does not quote
    // the argument.
    const Case cases[] = {
        {{}, ""},
        {{"--name", "x", "--flag"}, ""},
        {{"--name", "--flag"}, ""},  // a value may begin with "--"
        {{"--name", "x", "--name", "y"}, "--name is given twice"},
        {{"--flag", "--flag"}, "--flag is given twice"},
        {{"--other"}, "unknown argument: --other"},
        {{"plain"}, "unknown argument: plain"},
        {{"--name"}, "--name needs a value"},
        {{"--name", "caf\xc3"}, "the value of --name is not valid UTF-8"},
        {{"--name", "\xed\xa0\x80"}, "the value of --name is not valid UTF-8"},  // a surrogate
        {{"--fl\xff"}, "an argument is not valid UTF-8"},
        {{"--secret"}, "secrets are never arguments"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so text left by an earlier failure cannot pass for this one's.
        std::string error;
        const auto parsed = omba::ParseOptions(kTable, c.arguments, error);
        EXPECT_EQ(parsed.has_value(), c.error.empty()) << c.error;
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    // --flag is used up as the value of --name, so it is not set as a flag, and two arguments
    // count as one option.
    const auto parsed = omba::ParseOptions(kTable, {"--name", "--flag"}, error);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Value("--name"), "--flag");
    EXPECT_FALSE(parsed->Has("--flag"));
    EXPECT_EQ(parsed->Count(), 1u);
}

TEST(OptionLines, AlignsTheHelpAndHidesRefusedOptions) {
    // The help starts at column 16: "  --name NAME" takes 13 characters and gets 3 spaces. The
    // long option takes 33, so its help moves to the next line at the same column.
    EXPECT_EQ(omba::OptionLines(kTable, 16),
              "  --name NAME   a value\n"
              "  --flag        a flag\n"
              "                on two lines\n"
              "  --a-very-long-option-name VALUE\n"
              "                its help on the next line\n");
}

TEST(ParseListenAddress, TakesHostAndPortAndNothingElse) {
    struct Case {
        std::string text;
        std::optional<omba::ListenAddress> address;
    };
    // The port is limited in digits as well as in value: 00080 is read as 80, but 000080 is
    // refused for its sixth digit.
    const Case cases[] = {
        {"127.0.0.1:8765", omba::ListenAddress{"127.0.0.1", 8765}},
        {"localhost:0", omba::ListenAddress{"localhost", 0}},
        {"0.0.0.0:65535", omba::ListenAddress{"0.0.0.0", 65535}},
        {"[::1]:9877", omba::ListenAddress{"::1", 9877}},
        {"[fe80::1%lo]:80", omba::ListenAddress{"fe80::1%lo", 80}},
        {"h:00080", omba::ListenAddress{"h", 80}},
        {"127.0.0.1:8765abc", std::nullopt},
        {"127.0.0.1:8765 ", std::nullopt},
        {"127.0.0.1: 8765", std::nullopt},
        {"127.0.0.1:+80", std::nullopt},
        {"127.0.0.1:-1", std::nullopt},
        {"127.0.0.1:65536", std::nullopt},
        {"127.0.0.1:000080", std::nullopt},
        {"127.0.0.1:", std::nullopt},
        {"127.0.0.1", std::nullopt},
        {":8765", std::nullopt},
        {"[]:8765", std::nullopt},
        {"[::1:8765", std::nullopt},
        {"::1]:8765", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto address = omba::ParseListenAddress(c.text, error);
        // An assertion, because the branch below dereferences both optionals.
        ASSERT_EQ(address.has_value(), c.address.has_value()) << c.text;
        if (address) {
            EXPECT_EQ(address->host, c.address->host) << c.text;
            EXPECT_EQ(address->port, c.address->port) << c.text;
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(error, "--listen takes HOST:PORT with a port from 0 to 65535") << c.text;
        }
    }
}

TEST(HostInAddress, PutsAnIpv6AddressInBrackets) {
    EXPECT_EQ(omba::HostInAddress("127.0.0.1"), "127.0.0.1");
    // The reverse of ParseListenAddress, which takes the brackets off.
    EXPECT_EQ(omba::HostInAddress("::1"), "[::1]");
    EXPECT_EQ(omba::HostInAddress("localhost"), "localhost");
}

int usagesMade = 0;

std::string MakeTestUsage() {
    ++usagesMade;
    return "Usage: prog\n";
}

// --help, -h and --version win wherever they stand, the first of them; the value of an option is
// never taken for one. The usage is made once.
TEST(ProgramFrame, AnswersHelpAndVersionWhereverTheyStandAndNeverAsAValue) {
    const omba::ProgramFrame frame("prog", kTable, MakeTestUsage);
    const std::string version = std::string("prog ") + omba::kVersion + "\n";
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> answer;
    };
    // The scan goes past unknown, repeated and invalid arguments, so help is answered even on a
    // command line that would not parse. Names match whole: -help and --versions give no answer.
    const Case cases[] = {
        {{"--help"}, "Usage: prog\n"},
        {{"-h"}, "Usage: prog\n"},
        {{"--version"}, version},
        {{"--name", "x", "--flag", "--unknown", "caf\xc3", "--version"}, version},
        {{"--flag", "--flag", "-h", "--version"}, "Usage: prog\n"},
        {{"--version", "--help"}, version},
        {{"--name", "--help"}, std::nullopt},
        {{"--name", "-h", "--flag"}, std::nullopt},
        {{"--flag", "-help", "--versions"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frame.HelpOrVersion(c.arguments), c.answer) << testing::PrintToString(c.arguments);
    }
    EXPECT_EQ(frame.UsageError("--name needs a value"), "prog: --name needs a value\n\nUsage: prog\n");
    // Three cases and the usage error above needed the text, yet the function ran once: the frame
    // keeps what it made.
    EXPECT_EQ(usagesMade, 1);
}

}  // namespace
