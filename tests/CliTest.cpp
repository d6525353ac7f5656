#include "fuzz/SavedAnswerContentType.h"
#include "LargeDocument.h"
#include "Stations.h"
#include "omba/ProjectInfo.h"
#include "omba/feed/Report.h"
#include "omba/feed/FeedError.h"
#include "omba/feed/Md5.h"
#include "omba/feed/Warnings.h"
#include "omba/settings/Settings.h"
#include "support/LoopbackServer.h"
#include "support/Process.h"
#include "support/ReportFromJson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using omba::test::LoopbackServer;
using omba::test::ProcessResult;
using omba::test::Redirections;
using omba::test::RunProcess;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kInputCap = 256 * kMiB;

// An open descriptor that a test hands to the program as its standard input or output.
class OpenFd {
public:
    OpenFd(const std::string& path, int flags) : fd_(open(path.c_str(), flags | O_CLOEXEC)) {}
    ~OpenFd() {
        if (fd_ >= 0) close(fd_);
    }
    OpenFd(const OpenFd&) = delete;
    OpenFd& operator=(const OpenFd&) = delete;
    int get() const { return fd_; }
    off_t offset() const { return lseek(fd_, 0, SEEK_CUR); }

private:
    int fd_;
};

// A file of `size` zero bytes that takes no disk space, followed by `tail`.
void MakeSparseFile(const std::filesystem::path& file, std::size_t size, const std::string& tail = "") {
    std::ofstream(file).close();
    ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(size)), 0);
    if (!tail.empty()) std::ofstream(file, std::ios::app | std::ios::binary) << tail;
}

// A stream socket whose other end sends `head` and then spaces without end, until it is destroyed:
// a document that never ends, for standard input.
class EndlessInput {
public:
    explicit EndlessInput(std::string head) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair");
        reader_ = ends[0];
        writer_ = ends[1];
        thread_ = std::thread([this, head = std::move(head)] {
            std::string block = head + std::string(64 * 1024 - head.size(), ' ');
            while (!stop_) {
                pollfd ready{writer_, POLLOUT, 0};
                if (poll(&ready, 1, 50) <= 0) continue;
                if (send(writer_, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) return;
                block.assign(64 * 1024, ' ');
            }
        });
    }
    ~EndlessInput() {
        stop_ = true;
        thread_.join();
        close(reader_);
        close(writer_);
    }
    EndlessInput(const EndlessInput&) = delete;
    EndlessInput& operator=(const EndlessInput&) = delete;
    int get() const { return reader_; }

private:
    int reader_ = -1;
    int writer_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A saved answer of the compose corpus: its first byte picks the Content-Type it came with (the
// fuzz target's table), the rest is the body.
struct SavedAnswer {
    std::string body;
    std::string contentType;
};

SavedAnswer LoadSavedAnswer(const std::string& name) {
    std::ifstream in(std::string(OMBA_COMPOSE_CORPUS) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string all = bytes.str();
    if (all.empty()) return {};
    return {all.substr(1), std::string(omba::test::SavedAnswerContentType(static_cast<unsigned char>(all[0])))};
}

std::string Warning(std::string_view description) {
    return omba::ErrorWarning(description) + "\n";
}

constexpr char kDocument[] =
    "<Feed><Impianto nome=\"Pozzo Nord\"><Campionamento>06/07/06 10:15</Campionamento>"
    "<IngressoAnalogico nome=\"Livello\"><Valore>2.35</Valore><UnitaM>m</UnitaM></IngressoAnalogico>"
    "</Impianto></Feed>";

// The report of a plant with no channels.
std::string EmptyReport(const std::string& plant, const std::string& sampled) {
    return plant + " - ultimo campionamento: " + sampled +
           "\r\n\r\nINGRESSI ANALOGICI: \r\n\r\nINGRESSI DIGITALI:\r\n\r\nUSCITE DIGITALI:\r\n\r\nCONTATORI:\r\n";
}

// The report of kDocument.
constexpr char kReport[] =
    "Pozzo Nord - ultimo campionamento: 06/07/06 10:15\r\n\r\nINGRESSI ANALOGICI: \r\nLivello: 2.35 m\r\n"
    "\r\nINGRESSI DIGITALI:\r\n\r\nUSCITE DIGITALI:\r\n\r\nCONTATORI:\r\n";

class QueryProgram : public testing::Test {
protected:
    QueryProgram() : config(std::filesystem::temp_directory_path() / ("omba-cli-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(config / "OmbaTelvoraXml");
    }
    ~QueryProgram() override { std::filesystem::remove_all(config); }

    ProcessResult Run(const std::vector<std::string>& arguments, const std::string& input = "",
                      std::vector<std::pair<std::string, std::string>> environment = {},
                      const Redirections& redirections = {}, const std::vector<std::string>& wrapper = {}) {
        environment.emplace_back("XDG_CONFIG_HOME", config.string());
        bool addressGiven = false;
        for (const auto& [name, value] : environment) addressGiven |= name == "OMBATELVORAXML_FEED_BASE_ADDRESS";
        if (!addressGiven) environment.emplace_back("OMBATELVORAXML_FEED_BASE_ADDRESS", server.Url());
        if (wrapper.empty()) return RunProcess(OMBA_QUERY_PROGRAM, arguments, input, environment, redirections);
        // The program runs under another one, e.g. prlimit.
        std::vector<std::string> wrapped(wrapper.begin() + 1, wrapper.end());
        wrapped.push_back(OMBA_QUERY_PROGRAM);
        wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
        return RunProcess(wrapper.front(), wrapped, input, environment, redirections);
    }

    ProcessResult RunRedirected(const std::vector<std::string>& arguments, const Redirections& redirections) {
        return Run(arguments, "", {}, redirections);
    }

    std::filesystem::path WriteFile(const std::string& name, const std::string& bytes) {
        const auto file = config / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    void WriteSettings(const std::string& text, mode_t mode) {
        const auto file = config / "OmbaTelvoraXml" / "OmbaTelvoraXml.conf";
        std::ofstream(file) << text;
        chmod(file.c_str(), mode);
    }

    std::string SentDigest() {
        const auto requests = server.requests();
        if (requests.empty()) return "";
        const std::string& target = requests.back().target;
        const std::size_t at = target.find("&up=") + 4;
        return target.substr(at, target.find('&', at) - at);
    }

    LoopbackServer server;
    std::filesystem::path config;
};

TEST_F(QueryProgram, PrintsTheReportBytesAndExitsZero) {
    server.AnswerWith(200, kDocument);
    const ProcessResult result =
        Run({"--company", "OMBA", "--user", "guest", "--imei", "351266000398976", "--password-stdin"}, "segreta\r\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, kReport);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(SentDigest(), omba::DigestText("guestsegreta"));
}

TEST_F(QueryProgram, PrintsAWarningOnStandardErrorAndExitsOne) {
    server.AnswerWith(403, "");
    const ProcessResult result = Run({"--company", "X", "--user", "", "--imei", ""});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "Errore di autenticazione. Verificare che il cliente, utente e password siano abilitati all'uso "
              "dell'interfaccia XML!\n");
    EXPECT_EQ(SentDigest(), omba::DigestText(""));
}

TEST_F(QueryProgram, FeedOptionReplacesTheSetting) {
    LoopbackServer other;
    other.AnswerWith(200, kDocument);
    const ProcessResult result = Run({"--company", "A", "--user", "u", "--imei", "1", "--feed", other.Url()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(other.requests().size(), 1u);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(QueryProgram, RefusesBadUsageWithoutSendingARequest) {
    const std::vector<std::vector<std::string>> cases = {
        {"--company", "A", "--user", "u"},
        {"--company", "A", "--user", "u", "--imei"},
        {"--company", "A", "--user", "u", "--imei", "1", "--password", "x"},
        {"--company", "A", "--company", "B", "--user", "u", "--imei", "1"},
        {"--compose", "-", "--imei", "1"},
    };
    for (const auto& arguments : cases) {
        const ProcessResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments.back();
        EXPECT_NE(result.err.find("Usage:"), std::string::npos);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(QueryProgram, AnswersHelpAndVersion) {
    const ProcessResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage:", 0), 0u);
    const ProcessResult version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("ombatelvoraxml-query ") + omba::kVersion + "\n");
}

TEST_F(QueryProgram, ComposesAFileOrStandardInput) {
    const auto file = config / "answer.xml";
    std::ofstream(file) << kDocument;
    const ProcessResult fromFile = Run({"--compose", file.string()});
    EXPECT_EQ(fromFile.exitCode, 0);
    EXPECT_EQ(fromFile.out, kReport);

    const ProcessResult fromInput = Run({"--compose", "-"}, "<Feed/>");
    EXPECT_EQ(fromInput.exitCode, 1);
    EXPECT_EQ(fromInput.out, "");
    EXPECT_EQ(fromInput.err.rfind("Si \u00e8 verificato un errore: nodo mancante", 0), 0u) << fromInput.err;

    const ProcessResult missing = Run({"--compose", (config / "none.xml").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err.rfind("Si \u00e8 verificato un errore: ", 0), 0u);
}

TEST_F(QueryProgram, ReadsFeedAddressAndPasswordPresetFromAPrivateSettingsFile) {
    LoopbackServer configured;
    configured.AnswerWith(403, "");
    WriteSettings("[General]\nFeedBaseAddress=" + configured.Url() + "\nPasswordPreset=\"pa,ss\"\n", 0600);
    // Without the environment override the file's address holds.
    const ProcessResult viaFile = RunProcess("/usr/bin/env", {"-u", "OMBATELVORAXML_FEED_BASE_ADDRESS",
                                                              "XDG_CONFIG_HOME=" + config.string(), OMBA_QUERY_PROGRAM,
                                                              "--company", "A", "--user", "u", "--imei", "1"});
    EXPECT_EQ(viaFile.exitCode, 1);
    EXPECT_EQ(viaFile.err.find("PasswordPreset"), std::string::npos) << viaFile.err;
    ASSERT_EQ(configured.requests().size(), 1u);
    const std::string target = configured.requests()[0].target;
    // The value is the text as written: its quotes and comma belong to the password.
    EXPECT_NE(target.find("&up=" + omba::DigestText("u\"pa,ss\"") + "&"), std::string::npos) << target;
}

TEST_F(QueryProgram, IgnoresAPasswordPresetOthersCanRead) {
    server.AnswerWith(403, "");
    WriteSettings("[General]\nPasswordPreset=segreta\n", 0644);
    const ProcessResult result = Run({"--company", "A", "--user", "u", "--imei", "1"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("PasswordPreset ignored"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("segreta"), std::string::npos);
    EXPECT_EQ(SentDigest(), omba::DigestText("u"));
}

TEST_F(QueryProgram, PasswordFromStandardInputWinsOverThePreset) {
    server.AnswerWith(403, "");
    WriteSettings("[General]\nPasswordPreset=preset\n", 0600);
    Run({"--company", "A", "--user", "u", "--imei", "1", "--password-stdin"}, "typed\nsecond line\n");
    EXPECT_EQ(SentDigest(), omba::DigestText("utyped"));
}

// Standard input and a password file hold a password the same way, so one password gives one
// digest whichever way it comes.
TEST_F(QueryProgram, StandardInputReadsAPasswordAsAPasswordFileDoes) {
    server.AnswerWith(403, "");
    for (const std::string input : {"secret\r", "secret\r\n", "secret\n", "a\r\r\nb", "se\rcret", "\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(input));
        const auto file = WriteFile("password", input);
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::ostringstream diagnostics;
        const std::optional<std::string> fromFile = omba::ReadSecretFile(file.string(), diagnostics);
        ASSERT_TRUE(fromFile) << diagnostics.str();
        Run({"--company", "A", "--user", "u", "--imei", "1", "--password-stdin"}, input);
        EXPECT_EQ(SentDigest(), omba::DigestText("u" + *fromFile));
    }
}

// The built-in address of the demo feed, listened on by the test when it is free, so that a query
// that went there is seen (and closed at once).
class BuiltInAddressWatch {
public:
    BuiltInAddressWatch() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(8765);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 16) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        thread_ = std::thread([this] {
            while (!stopping_) {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0) continue;
                const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) continue;
                close(connection);
                ++connections_;
            }
        });
    }
    ~BuiltInAddressWatch() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    BuiltInAddressWatch(const BuiltInAddressWatch&) = delete;
    BuiltInAddressWatch& operator=(const BuiltInAddressWatch&) = delete;
    // Whether a connection came; nothing when another program holds the port.
    std::optional<bool> Connected() const {
        if (fd_ < 0) return std::nullopt;
        return connections_ > 0;
    }

private:
    int fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// A password's digest never goes to the built-in demo address: only an empty password does.
TEST_F(QueryProgram, APasswordNeedsAFeedAddressOfItsOwn) {
    const std::string path = (config / "OmbaTelvoraXml" / "OmbaTelvoraXml.conf").string();
    const std::string notConfigured =
        "indirizzo del servizio non configurato: impostare FeedBaseAddress in " + path;
    const struct {
        const char* name;
        std::string settings;  // empty: no file
        mode_t mode;
        std::string password;
        std::string warning;  // empty: the query is made
    } cases[] = {
        {"a password and no settings file", "", 0, "segreta\n", Warning(notConfigured)},
        {"a password and a settings file without the address", "[General]\nPasswordPreset=x\n", 0600, "segreta\n",
         Warning(notConfigured)},
        {"a password and a refused settings file", "[General]\nFeedBaseAddress=" + server.Url() + "\n", 0664,
         "segreta\n", Warning(notConfigured + " (ignored: can be written by group or others; run chmod go-w on it)")},
        {"an empty password", "", 0, "\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        if (!c.settings.empty()) WriteSettings(c.settings, c.mode);
        BuiltInAddressWatch watch;
        const ProcessResult result = Run({"--company", "A", "--user", "u", "--imei", "1", "--password-stdin"},
                                         c.password, {{"OMBATELVORAXML_FEED_BASE_ADDRESS", ""}});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        if (c.warning.empty()) {
            if (const auto connected = watch.Connected()) {
                EXPECT_TRUE(*connected);
            }
            continue;
        }
        // The warning ends standard error, after any settings diagnostic.
        ASSERT_GE(result.err.size(), c.warning.size()) << result.err;
        EXPECT_EQ(result.err.substr(result.err.size() - c.warning.size()), c.warning) << result.err;
        if (const auto connected = watch.Connected()) {
            EXPECT_FALSE(*connected);
        }
        EXPECT_TRUE(server.requests().empty());
    }
    // The address given on the command line is one the user gave.
    Run({"--company", "A", "--user", "u", "--imei", "1", "--password-stdin", "--feed",
                                     server.Url()},
                                    "segreta\n", {{"OMBATELVORAXML_FEED_BASE_ADDRESS", ""}});
    EXPECT_EQ(SentDigest(), omba::DigestText("usegreta"));
}

// --- Failures of compose mode: each one warning, exit status 1, never an abort ---

TEST_F(QueryProgram, ComposeReportsEveryInputFailureAsOneWarning) {
    const auto folder = config / "folder";
    std::filesystem::create_directories(folder);
    const auto tooLarge = config / "too-large.xml";
    MakeSparseFile(tooLarge, kInputCap + 1);
    const OpenFd folderInput(folder.string(), O_RDONLY);
    const OpenFd ownMemory("/proc/self/mem", O_RDONLY);  // reading at offset 0 gives EIO
    const OpenFd endlessZeros("/dev/zero", O_RDONLY);     // no size, never ends, no document at its start
    const EndlessInput endlessUtf8("<Feed>");             // read as it arrives: only its size stops it
    const EndlessInput endlessLatin1("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Feed>");  // read whole
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int input;  // standard input, or -1 for an empty pipe
        std::string description;
    };
    const std::vector<Case> cases = {
        {"folder", {"--compose", folder.string()}, -1,
         "impossibile leggere il file \"" + folder.string() + "\": è una cartella"},
        {"missing file", {"--compose", (config / "none.xml").string()}, -1,
         "impossibile leggere il file \"" + (config / "none.xml").string() + "\": file non trovato"},
        {"EIO file", {"--compose", "/proc/self/mem"}, -1,
         "impossibile leggere il file \"/proc/self/mem\": errore di lettura"},
        {"too large file", {"--compose", tooLarge.string()}, -1,
         "impossibile leggere il file \"" + tooLarge.string() + "\": supera il limite di 268435456 byte"},
        {"folder as input", {"--compose", "-"}, folderInput.get(),
         "impossibile leggere lo standard input: è una cartella"},
        {"EIO input", {"--compose", "-", "--format", "json"}, ownMemory.get(),
         "impossibile leggere lo standard input: errore di lettura"},
        {"endless input", {"--compose", "-"}, endlessUtf8.get(),
         "impossibile leggere lo standard input: supera il limite di 268435456 byte"},
        {"endless input in Latin-1", {"--compose", "-"}, endlessLatin1.get(),
         "impossibile leggere lo standard input: supera il limite di 268435456 byte"},
        // Input is read as it arrives, so the first bytes that cannot start a document end it.
        {"endless zeros", {"--compose", "-"}, endlessZeros.get(),
         "nodo mancante: il documento non contiene alcun elemento \"Impianto\" (documento XML non ben formato alla "
         "riga 1: il testo non è UTF-8 (contiene un carattere nullo o un segno d'ordine dei byte UTF-16))"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = RunRedirected(c.arguments, {c.input, -1});
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(result.err, Warning(c.description)) << c.name;
    }
}

TEST_F(QueryProgram, ComposeReportsAnAllocationFailure) {
    if (kUnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than RLIMIT_AS allows";
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit (util-linux) is not installed";
    // A file within the input cap, in an encoding that is read whole, whose buffer does not fit in
    // the address space left.
    const auto file = config / "large.xml";
    WriteFile("large.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Feed>");
    ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(250 * kMiB)), 0);
    const ProcessResult result = Run({"--compose", file.string()}, "", {}, {}, {"/usr/bin/prlimit", "--as=200000000", "--"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, Warning("memoria insufficiente"));
}

TEST_F(QueryProgram, ComposeReadsTheWholeInputWhateverItIs) {
    const std::string document = omba::documents::LargeFeedDocument(3000);  // about 1.4 MB: more than one block
    const std::string report = omba::documents::LargeFeedReport(3000);
    const auto file = WriteFile("answer.xml", document);
    const OpenFd fileAsInput(file.string(), O_RDONLY);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string pipedInput;
        int input;
    };
    const std::vector<Case> cases = {
        {"file", {"--compose", file.string()}, "", -1},
        {"file as standard input", {"--compose", "-"}, "", fileAsInput.get()},
        {"pipe", {"--compose", "-"}, document, -1},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Run(c.arguments, c.pipedInput, {}, {c.input, -1});
        EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
        EXPECT_TRUE(result.out == report) << c.name << ": " << result.out.size() << " bytes";
    }
}

// Input read as it arrives: a file's allowances stand against its size, standard input's against
// the text read so far. Entities that grow the report by 2 MB early in a document of 2.3 MB: the
// file's budget (its size plus 1 MiB) holds them, a pipe's (some 600 kB read plus 1 MiB) does not.
TEST_F(QueryProgram, ComposeHoldsStandardInputToTheTextReadSoFar) {
    std::string refs;
    for (int i = 0; i < 20; ++i) refs += "&big;";
    const std::string document = "<!DOCTYPE Feed [<!ENTITY big \"" + std::string(100'000, 'x') + "\">]><Feed><!--" +
                                 std::string(350'000, ' ') + "--><Impianto nome=\"P\"><Campionamento>" +
                                 refs + "</Campionamento></Impianto><!-- " + std::string(1'900'000, ' ') + "--></Feed>";
    const std::string report = EmptyReport("P", std::string(2'000'000, 'x'));
    const auto file = WriteFile("entities.xml", document);
    const OpenFd fileAsInput(file.string(), O_RDONLY);

    const ProcessResult fromFile = Run({"--compose", file.string()});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_TRUE(fromFile.out == report);
    const ProcessResult fileAsStdin = RunRedirected({"--compose", "-"}, {fileAsInput.get(), -1});
    EXPECT_EQ(fileAsStdin.exitCode, 0) << fileAsStdin.err;

    const ProcessResult piped = Run({"--compose", "-"}, document);
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err.rfind(omba::ErrorWarning("il documento XML si espande oltre la dimensione consentita: "), 0), 0u) << piped.err;
}

TEST_F(QueryProgram, ComposeTakesAnInputOfExactlyTheCap) {
    const auto file = config / "at-the-cap.xml";
    MakeSparseFile(file, kInputCap);
    const ProcessResult result = Run({"--compose", file.string()});
    EXPECT_EQ(result.exitCode, 1);
    // Read, then found not to be a document: not refused for its size.
    EXPECT_EQ(result.err.rfind(omba::ErrorWarning("nodo mancante"), 0), 0u) << result.err.substr(0, 200);
}

// --- Output that cannot be written ---

TEST_F(QueryProgram, ReportsAResultThatCannotBeWritten) {
    server.AnswerWith(200, kDocument);
    const auto file = WriteFile("answer.xml", kDocument);
    const OpenFd full("/dev/full", O_WRONLY);
    const std::vector<std::vector<std::string>> cases = {
        {"--help"},
        {"--version"},
        {"--compose", file.string()},
        {"--compose", file.string(), "--format", "json"},
        {"--company", "A", "--user", "u", "--imei", "1"},
        {"--company", "A", "--user", "u", "--imei", "1", "--format", "json"},
    };
    for (const auto& arguments : cases) {
        const ProcessResult result = RunRedirected(arguments, {-1, full.get()});
        EXPECT_EQ(result.exitCode, 1) << arguments.back();
        EXPECT_EQ(result.err, Warning("impossibile scrivere il risultato: spazio esaurito sul dispositivo"))
            << arguments.back();
    }
}

TEST_F(QueryProgram, ReportsAClosedStandardStream) {
    server.AnswerWith(200, kDocument);
    const auto file = WriteFile("answer.xml", kDocument);
    struct Case {
        std::vector<std::string> arguments;
        const char* closing;  // the shell's redirection that closes the stream
        std::string description;
    };
    const std::string notWritten = "impossibile scrivere il risultato: descrittore non valido o chiuso";
    const std::string notRead = "impossibile leggere lo standard input: descrittore non valido o chiuso";
    const std::vector<Case> cases = {
        {{"--compose", file.string()}, ">&-", notWritten},
        {{"--company", "A", "--user", "u", "--imei", "1", "--format", "json"}, ">&-", notWritten},
        {{"--version"}, ">&-", notWritten},
        {{"--compose", "-"}, "<&-", notRead},
        {{"--company", "A", "--user", "u", "--imei", "1", "--password-stdin"}, "<&-", notRead},
    };
    for (const Case& c : cases) {
        const ProcessResult result =
            Run(c.arguments, "", {}, {}, {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.closing});
        EXPECT_EQ(result.exitCode, 1) << c.arguments.front();
        EXPECT_EQ(result.err, Warning(c.description)) << c.arguments.front();
    }
    EXPECT_EQ(server.requests().size(), 1u);  // the query that needed no password from standard input
}

// --- The password from standard input ---

TEST_F(QueryProgram, PasswordIsTheFirstLineWithoutItsLineEnd) {
    server.AnswerWith(403, "");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"typed\n", "typed"},           {"typed\r\n", "typed"},   {"typed", "typed"},
        {"typed\r", "typed\r"},         {"", ""},                 {"\n", ""},
        {"\r\n", ""},                   {"a\rb\r\n", "a\rb"},     {"first\nsecond\n", "first"},
        {"città €\r\n", "città €"},
    };
    for (const auto& [input, password] : cases) {
        const ProcessResult result = Run({"--company", "A", "--user", "u", "--imei", "1", "--password-stdin"}, input);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(SentDigest(), omba::DigestText("u" + password)) << testing::PrintToString(input);
    }
}

TEST_F(QueryProgram, UnreadablePasswordInputIsAWarning) {
    const auto folder = config / "folder";
    std::filesystem::create_directories(folder);
    const OpenFd folderInput(folder.string(), O_RDONLY);
    const OpenFd ownMemory("/proc/self/mem", O_RDONLY);
    const std::vector<std::pair<int, std::string>> cases = {
        {folderInput.get(), "impossibile leggere lo standard input: è una cartella"},
        {ownMemory.get(), "impossibile leggere lo standard input: errore di lettura"},
    };
    for (const auto& [input, description] : cases) {
        const ProcessResult result =
            RunRedirected({"--company", "A", "--user", "u", "--imei", "1", "--password-stdin"}, {input, -1});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, Warning(description));
    }
    EXPECT_TRUE(server.requests().empty());
}

// User "u" and the password together may hold 268435454 Windows-1252 bytes, no more; the line end
// does not count. Each case is a test of its own: each reads and digests a quarter of a GiB.
struct PasswordAtTheLimit {
    std::size_t zeros;  // the password's first bytes, all zero
    std::string tail;   // the rest of standard input
    bool accepted;
};

constexpr std::size_t kMostPasswordBytes = 268'435'454 - 1;

class PasswordLimit : public QueryProgram, public testing::WithParamInterface<PasswordAtTheLimit> {};

TEST_P(PasswordLimit, CountsAgainstTheDigestLimit) {
    server.AnswerWith(403, "");
    const PasswordAtTheLimit& c = GetParam();
    const auto file = config / "password";
    MakeSparseFile(file, c.zeros, c.tail);
    const OpenFd input(file.string(), O_RDONLY);
    const ProcessResult result =
        RunRedirected({"--company", "A", "--user", "u", "--imei", "1", "--password-stdin"}, {input.get(), -1});
    EXPECT_EQ(result.exitCode, 1);
    const std::string overflow = Warning("overflow: il messaggio da cifrare supera il limite di 268435454 byte");
    if (c.accepted) {
        EXPECT_NE(result.err, overflow);
        ASSERT_EQ(server.requests().size(), 1u);
        std::string password(c.zeros, '\0');
        password += c.tail.substr(0, c.tail.find('\n'));
        if (c.tail.ends_with("\r\n")) password.pop_back();
        EXPECT_EQ(SentDigest(), omba::DigestText("u" + password));
    } else {
        EXPECT_EQ(result.err, overflow);
        EXPECT_TRUE(server.requests().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PasswordLimit,
                         testing::Values(PasswordAtTheLimit{kMostPasswordBytes, "\n", true},
                                         PasswordAtTheLimit{kMostPasswordBytes, "\r\n", true},
                                         // "è" is two bytes of UTF-8 but one of Windows-1252
                                         PasswordAtTheLimit{kMostPasswordBytes - 1, "\xc3\xa8\n", true},
                                         PasswordAtTheLimit{kMostPasswordBytes + 1, "\n", false},
                                         // a CR without its LF belongs to the password
                                         PasswordAtTheLimit{kMostPasswordBytes, "\r", false}));

TEST_F(QueryProgram, OverlongPasswordStopsReadingAtTheDigestLimit) {
    const auto file = config / "password";
    MakeSparseFile(file, 1024 * kMiB);  // a 1 GiB line
    const OpenFd input(file.string(), O_RDONLY);
    const ProcessResult result =
        RunRedirected({"--company", "A", "--user", "u", "--imei", "1", "--password-stdin"}, {input.get(), -1});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, Warning("overflow: il messaggio da cifrare supera il limite di 268435454 byte"));
    EXPECT_TRUE(server.requests().empty());
    // The program shares the descriptor's offset: it read the limit and at most one more block.
    EXPECT_GE(input.offset(), 268'435'454 - 1);
    EXPECT_LE(input.offset(), static_cast<off_t>(257 * kMiB));
}

// --- Arguments ---

TEST_F(QueryProgram, RefusesArgumentsThatAreNotUtf8) {
    struct Case {
        std::vector<std::string> arguments;
        std::string named;  // what the usage error names
    };
    const std::vector<Case> cases = {
        {{"--company", "\xff", "--user", "u", "--imei", "1"}, "--company"},
        {{"--company", "A", "--user", "gu\xc3", "--imei", "1"}, "--user"},
        {{"--company", "A", "--user", "u", "--imei", "\xed\xa0\x80"}, "--imei"},  // a surrogate
        {{"--company", "A", "--user", "u", "--imei", "1", "--feed", "http://h/\xc0\xaf"}, "--feed"},  // overlong
        {{"--compose", "answer\xf5.xml"}, "--compose"},
        {{"--compose", "-", "--format", "js\x80n"}, "--format"},
        {{"--company", "A", "--user", "u", "--imei", "\xf0\x9f\x98"}, "--imei"},  // cut short
        {{"--\xff"}, "an argument"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.named;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("ombatelvoraxml-query: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.named + " is not valid UTF-8"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Usage:"), std::string::npos);
    }
    EXPECT_TRUE(server.requests().empty());
}

// --- The settings, told by the program ---

TEST_F(QueryProgram, ShowsTheSettingsInThreeLines) {
    const std::string file = (config / "OmbaTelvoraXml" / "OmbaTelvoraXml.conf").string();
    const std::string builtIn = std::string("feed address: ") + omba::kDefaultFeedBaseAddress + " (built-in)\n";
    struct Case {
        const char* name;
        std::optional<std::string> settings;  // the file's text, none for no file
        mode_t mode;
        std::string variable;                 // OMBATELVORAXML_FEED_BASE_ADDRESS
        std::vector<std::string> arguments;
        std::string out;
        bool warned;                          // a warning on standard error
    };
    const std::vector<Case> cases = {
        {"NoFile", std::nullopt, 0600, "", {},
         "settings file: " + file + " (not found)\n" + builtIn + "password preset: not set\n", false},
        {"FromTheFile", "[General]\nFeedBaseAddress = http://me:s3cret@feed.example/f\nPasswordPreset=segreta\n", 0600, "",
         {}, "settings file: " + file + " (read)\nfeed address: http://@feed.example/f (file: " + file +
                 ")\npassword preset: in force\n", false},
        {"FromTheEnvironment", "FeedBaseAddress=http://file.example/f\n", 0644, "http://env.example/f", {},
         "settings file: " + file + " (read)\n"
         "feed address: http://env.example/f (environment: OMBATELVORAXML_FEED_BASE_ADDRESS)\n"
         "password preset: not set\n", false},
        {"FromTheOption", "FeedBaseAddress=http://file.example/f\n", 0644, "http://env.example/f",
         {"--feed", "http://u:p@given.example/f"},
         "settings file: " + file + " (read)\nfeed address: http://@given.example/f (option)\npassword preset: not set\n",
         false},
        {"EmptyValuesAreNotSet", "FeedBaseAddress=\n", 0600, "", {},
         "settings file: " + file + " (read)\n" + builtIn + "password preset: not set\n", false},
        {"PresetInAReadableFile", "PasswordPreset=segreta\n", 0644, "", {},
         "settings file: " + file + " (read)\n" + builtIn +
             "password preset: ignored: the settings file has group or world access\n", true},
        {"RefusedFile", "FeedBaseAddress=http://file.example/f\nPasswordPreset=segreta\n", 0666, "", {},
         "settings file: " + file + " (refused: can be written by group or others; run chmod go-w on it)\n" + builtIn +
             "password preset: not set\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        if (c.settings) WriteSettings(*c.settings, c.mode);
        std::vector<std::string> arguments = {"--show-settings"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult result = Run(arguments, "", {{"OMBATELVORAXML_FEED_BASE_ADDRESS", c.variable}});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(!result.err.empty(), c.warned) << result.err;
        EXPECT_EQ(result.out.find("segreta"), std::string::npos);
        EXPECT_EQ(result.err.find("segreta"), std::string::npos);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(QueryProgram, ShowSettingsTakesFeedAlone) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--show-settings", "--imei", "1"}, {"--show-settings", "--format", "json"}, {"--show-settings", "--show-settings"}}) {
        const ProcessResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments[1];
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("Usage:"), std::string::npos);
    }
}

TEST_F(QueryProgram, SendsUtf8ArgumentsAsTheyAre) {
    server.AnswerWith(403, "");
    const ProcessResult result = Run({"--company", "Città", "--user", "José", "--imei", "😀"});
    EXPECT_EQ(result.exitCode, 1);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(SentDigest(), omba::DigestText("José"));
    EXPECT_NE(server.requests()[0].target.find("cc=Citt%C3%A0&"), std::string::npos) << server.requests()[0].target;
}

// --- The JSON format ---

// Answers that a report is made of: the demo stations at a fixed moment, saved answers with
// entities, namespaces, other encodings, and a document of escapes that JSON must carry.
// The report of a document file as a Python user's own script writes it, where this machine has
// python3 and the script: a reference that shares no code with the program.
std::optional<std::string> PeerReport(const std::filesystem::path& file) {
    const std::filesystem::path peer = OMBA_PEER_SCRIPT;
    if (access("/usr/bin/python3", X_OK) != 0 || !std::filesystem::exists(peer)) return std::nullopt;
    const ProcessResult result = RunProcess("/usr/bin/python3", {peer.string(), file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

std::vector<std::pair<std::string, SavedAnswer>> JsonCases() {
    std::vector<std::pair<std::string, SavedAnswer>> cases;
    const auto moment = std::chrono::system_clock::time_point(std::chrono::seconds(1'798'000'000));
    for (const omba::demo::Station& station : omba::demo::DemoStations()) {
        if (!station.garbled) {
            cases.push_back({"demo " + station.imei, {omba::demo::CurrentValuesDocument(station, moment), "text/xml; charset=utf-8"}});
        }
    }
    for (const char* name : {"worked-example", "entities-cdata-comments", "namespaces", "worked-example-latin1",
                             "worked-example-utf16le-bom", "pretty-printed", "empty-report"}) {
        cases.push_back({name, LoadSavedAnswer(name)});
    }
    cases.push_back({"escapes",
                     {"<R><Impianto nome='&quot;Q&quot; \\ back/slash &lt;/script&gt;'><Campionamento>t&#9;ab"
                      "</Campionamento><IngressoAnalogico nome='a&#10;b &#x1F600; &#x7F;'><Valore>\"1\"</Valore>"
                      "<UnitaM>\\u0000</UnitaM></IngressoAnalogico><Contatore nome='&#xE8;'><Valore>&amp;</Valore>"
                      "<Parziale>&#13;</Parziale><UnitaM>&#x2028;</UnitaM></Contatore></Impianto></R>",
                      "text/xml"}});
    return cases;
}

TEST_F(QueryProgram, JsonFieldsAreTheReportFields) {
    for (const auto& [name, answer] : JsonCases()) {
        ASSERT_FALSE(answer.body.empty()) << name;
        server.AnswerWith(200, answer.body, answer.contentType);
        const std::vector<std::string> query = {"--company", "OMBA", "--user", "guest", "--imei", "351266000398976"};
        const ProcessResult text = Run(query);
        std::vector<std::string> asJson = query;
        asJson.insert(asJson.end(), {"--format", "json"});
        const ProcessResult json = Run(asJson);
        ASSERT_EQ(text.exitCode, 0) << name << ": " << text.err;
        ASSERT_EQ(json.exitCode, 0) << name << ": " << json.err;
        EXPECT_EQ(json.err, "");
        ASSERT_FALSE(json.out.empty());
        EXPECT_EQ(json.out.back(), '\n');
        EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << name << ": one document on one line";
        const nlohmann::json document = nlohmann::json::parse(json.out);
        EXPECT_EQ(document.size(), 6u) << name;
        EXPECT_EQ(document.at("imei"), "351266000398976");
        EXPECT_EQ(omba::test::ReportFromJson(document), text.out) << name;

        if (answer.contentType.find("charset") != std::string::npos) continue;  // a file has no Content-Type
        const auto file = WriteFile("answer.xml", answer.body);
        // The peer reads differently by design where a name has a namespace or a field a CR.
        const bool peerAgrees = name != "namespaces" && name != "escapes";
        if (const std::optional<std::string> peer = peerAgrees ? PeerReport(file) : std::nullopt) {
            EXPECT_EQ(text.out, *peer) << name;
        }
        const ProcessResult composed = Run({"--compose", file.string(), "--format", "json"});
        ASSERT_EQ(composed.exitCode, 0) << name << ": " << composed.err;
        const nlohmann::json fromFile = nlohmann::json::parse(composed.out);
        EXPECT_TRUE(fromFile.at("imei").is_null()) << name;
        EXPECT_EQ(omba::test::ReportFromJson(fromFile), text.out) << name;
    }
}

TEST_F(QueryProgram, JsonFailuresAreTheTextFailures) {
    const auto moment = std::chrono::system_clock::time_point(std::chrono::seconds(1'798'000'000));
    const auto& stations = omba::demo::DemoStations();
    const auto cutInHalf = std::find_if(stations.begin(), stations.end(),
                                        [](const omba::demo::Station& station) { return station.imei == "351266000390000"; });
    ASSERT_NE(cutInHalf, stations.end());
    const std::string garbled = omba::demo::CurrentValuesDocument(*cutInHalf, moment);
    struct Case {
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {{403, ""}, {400, "IMEI sconosciuto"}, {500, ""}, {200, garbled}, {200, "<Feed/>"}};
    for (const Case& c : cases) {
        server.AnswerWith(c.status, c.body);
        const std::vector<std::string> query = {"--company", "OMBA", "--user", "guest", "--imei", "1"};
        const ProcessResult text = Run(query);
        std::vector<std::string> asJson = query;
        asJson.insert(asJson.end(), {"--format", "json"});
        const ProcessResult json = Run(asJson);
        EXPECT_EQ(json.exitCode, 1) << c.status;
        EXPECT_EQ(json.out, "") << c.status;
        EXPECT_FALSE(json.err.empty());
        EXPECT_EQ(json.err, text.err) << c.status;
        EXPECT_EQ(text.exitCode, 1);
    }
    const ProcessResult composed = Run({"--compose", "-", "--format", "json"}, "<Feed/>");
    EXPECT_EQ(composed.exitCode, 1);
    EXPECT_EQ(composed.out, "");
    EXPECT_EQ(composed.err.rfind(omba::ErrorWarning("nodo mancante"), 0), 0u) << composed.err;
}

TEST_F(QueryProgram, RefusesAnUnknownFormat) {
    const std::vector<std::vector<std::string>> cases = {
        {"--compose", "-", "--format", "xml"},
        {"--compose", "-", "--format", "JSON"},
        {"--company", "A", "--user", "u", "--imei", "1", "--format", ""},
    };
    for (const auto& arguments : cases) {
        const ProcessResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments.back();
        EXPECT_NE(result.err.find("Usage:"), std::string::npos);
    }
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
