// The exporter listening beyond loopback: TLS and Basic authentication from --web-config, and the
// stations of --stations, against the real program.

#include "support/ListeningLine.h"
#include "support/LoopbackServer.h"
#include "support/LoopbackSocket.h"
#include "support/Process.h"
#include "support/Sanitizers.h"
#include "support/ServerProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using omba::test::LoopbackServer;
using omba::test::ServerProcess;

constexpr char kStation[] = "351266000398976";
constexpr char kUser[] = "prometheus";
constexpr char kPassword[] = "scrape-secret";
// bcrypt of kPassword at cost 10, and at cost 12 (about 0.3 s here) for the user "slow".
constexpr char kHash[] = "$2y$10$EeXBwik5ShqQiCxuQS3.L.h8f.ogx1TpOHLgLssWvXRezhJCLxQG2";
constexpr char kSlowHash[] = "$2y$12$EeXBwik5ShqQiCxuQS3.L.OcZC62dHvcoJuNqP5KTiOZHpBBOW16a";

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Makes a client's connections come from `ip`, an address of the loopback range other than
// 127.0.0.1, as clients of another host would.
httplib::SocketOptions From(const std::string& ip) {
    return [ip](int socket) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
        if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "cannot bind " << ip;
    };
}

// A folder with a self-signed certificate for 127.0.0.1 (its own authority) and web configs.
class SecureExporter : public testing::Test {
protected:
    // Runs once, before the first test of the suite, because making a key and certificate is slow
    // and the tests can share them. The process id in the folder's name keeps test processes that
    // run at the same time out of each other's files.
    static void SetUpTestSuite() {
        dir_ = std::filesystem::temp_directory_path() / ("omba-exporter-tls-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_ / "tls");
        const auto made = omba::test::RunProcess(
            "/bin/sh", {"-c", "cd '" + (dir_ / "tls").string() +
                                  "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout server.key -out server.pem -days 2 "
                                  "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>&1"});
        made_ = made.exitCode == 0;
        if (!made_) std::cerr << made.out << made.err;
        // Relative paths: from the config's own folder.
        std::ofstream(dir_ / "web.yml") << "tls_server_config:\n  cert_file: tls/server.pem\n  key_file: tls/server.key\n"
                                        << "basic_auth_users:\n  " << kUser << ": " << kHash << "\n  slow: " << kSlowHash << "\n";
        std::ofstream(dir_ / "tls-only.yml") << "tls_server_config:\n  cert_file: tls/server.pem\n  key_file: tls/server.key\n";
        // The list also holds a comment line and a blank line, so the test that uses it shows that
        // neither stops the listed station from being accepted.
        std::ofstream(dir_ / "stations") << "# the one station probed here\n" << kStation << "\n\n";
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    void SetUp() override {
        // The certificate is made at suite level, but skipping is done here, per test: without
        // openssl the tests are skipped and not failed.
        if (!made_) GTEST_SKIP() << "openssl could not make the certificate";
    }

    static std::string File(const char* name) { return (dir_ / name).string(); }

    // Starts the exporter on a free port with the common arguments followed by `more`. The process
    // is returned to the caller, who owns it and must keep it while using the server. The address
    // comes back through the last parameter, and callers check it before connecting, printing the
    // exporter's errors if it is not as expected.
    static std::unique_ptr<ServerProcess> Start(const std::string& feed, std::vector<std::string> more, std::string& address) {
        std::vector<std::string> arguments{"--listen", "127.0.0.1:0", "--company", "OMBA", "--user", "guest", "--feed", feed};
        arguments.insert(arguments.end(), more.begin(), more.end());
        auto exporter = std::make_unique<ServerProcess>(OMBA_EXPORTER_PROGRAM, arguments,
                                                        std::vector<std::pair<std::string, std::string>>{{"OMBATELVORAXML_EXPORTER_PASSWORD", ""}});
        address = exporter->WaitForAddress();
        return exporter;
    }

    // Makes a new client, and so a new connection and handshake, at each call. The server's own
    // certificate serves as the authority because it is self-signed. Verification stays on, so a
    // server that presented another certificate would fail the request instead of passing
    // unnoticed.
    static std::unique_ptr<httplib::SSLClient> Client(const std::string& address) {
        auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", omba::test::PortOf(address));
        client->set_ca_cert_path(File("tls/server.pem").c_str());
        client->enable_server_certificate_verification(true);
        client->set_connection_timeout(10s);
        client->set_read_timeout(10s);
        return client;
    }

    // Static, because the suite's set-up is static and googletest makes a new fixture object for
    // each test; ordinary members would not carry over.
    static inline std::filesystem::path dir_;
    static inline bool made_ = false;
};

// Every page needs the credentials of a configured user; without them 401 with no detail, and the
// feed is never asked.
TEST_F(SecureExporter, EveryPageNeedsTheRightPasswordOverTls) {
    LoopbackServer feed;
    // The feed's 500 does not become the exporter's status: the authorised probe at the end still
    // expects 200.
    feed.AnswerWith(500, "guasto");
    std::string address;
    const auto exporter = Start(feed.Url(), {"--web-config", File("web.yml")}, address);
    // rfind with position 0 is a prefix test. The scheme in the announced address shows that the
    // exporter took up the TLS settings.
    ASSERT_EQ(address.rfind("https://127.0.0.1:", 0), 0u) << address << exporter->Errors();
    // The order matters. The first two rows send the same credentials, so the second meets an
    // exporter that has already accepted them, and the wrong ones come after that, so a remembered
    // login must not let them in. "scrape-secreT" differs from the right password in the case of
    // one letter.
    const struct {
        const char* name;
        const char* path;
        const char* user;  // nullptr: no credentials
        const char* password;
        int status;
    } cases[] = {
        {"right", "/metrics", kUser, kPassword, 200},
        {"right again (remembered)", "/metrics", kUser, kPassword, 200},
        {"right, the index", "/", kUser, kPassword, 200},
        {"wrong", "/metrics", kUser, "scrape-secreT", 401},
        {"empty", "/metrics", kUser, "", 401},
        {"missing", "/metrics", nullptr, nullptr, 401},
        {"unknown user", "/metrics", "root", kPassword, 401},
        {"another user's password", "/metrics", "slow", "other", 401},
        {"missing, a probe", "/probe?imei=351266000398976", nullptr, nullptr, 401},
        {"wrong, a probe", "/probe?imei=351266000398976", kUser, "x", 401},
        {"missing, the index", "/", nullptr, nullptr, 401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client per row, so that no credentials or open connection carry over from the
        // row before.
        const auto client = Client(address);
        // A null user sends no Authorization header at all, which is a different case from the row
        // with an empty password.
        if (c.user) client->set_basic_auth(c.user, c.password);
        const auto answer = client->Get(c.path);
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, c.status);
        if (c.status == 401) {
            // The same header and body are expected whether the user is unknown, the password is
            // wrong or both are missing, so the answer does not tell which part failed.
            EXPECT_EQ(answer->get_header_value("WWW-Authenticate"), "Basic");
            EXPECT_EQ(answer->body, "Unauthorized\n");
        }
    }
    // Two of the refused rows are probes. Had the exporter asked the feed before checking the
    // password, they would have been counted here.
    EXPECT_EQ(feed.requests().size(), 0u);
    const auto client = Client(address);
    client->set_basic_auth(kUser, kPassword);
    const auto probe = client->Get(std::string("/probe?imei=") + kStation);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->status, 200);
    // The count going from 0 to 1 also shows that the zero above was not due to a feed the
    // exporter could not reach.
    EXPECT_EQ(feed.requests().size(), 1u);
    // The front's bounds hold over TLS as well.
    const auto longHead = client->Get("/metrics", httplib::Headers{{"X-Pad", std::string(9000, 'p')}});
    ASSERT_TRUE(longHead);
    // 431 is HTTP's status for header fields that are too large; here a single field carries 9000
    // bytes. The client still sends the right credentials, so a 401 cannot hide the result.
    EXPECT_EQ(longHead->status, 431);
}

// Plain HTTP to a TLS port gets no page.
TEST_F(SecureExporter, PlainHttpGetsNoPage) {
    LoopbackServer feed;
    std::string address;
    const auto exporter = Start(feed.Url(), {"--web-config", File("tls-only.yml")}, address);
    ASSERT_NE(address, "") << exporter->Errors();
    // A raw socket is used so that the request goes out in clear text to the port that expects a
    // TLS handshake.
    omba::test::LoopbackSocket socket(omba::test::PortOf(address));
    ASSERT_TRUE(socket.Send("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    // How the exporter refuses is left open: it may close at once or send some bytes first, as
    // long as no 200 status line is among them.
    EXPECT_EQ(socket.ReadToEnd(10s).find("HTTP/1.1 200"), std::string::npos);
    // The same exporter then serves the page over TLS, so the refusal above was due to plain HTTP
    // and not to a server that was down.
    const auto answer = Client(address)->Get("/metrics");
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);  // no users: TLS alone
}

// A client that opens TLS and stalls in its handshake is closed within the 5 s that a request has
// to arrive, as one whose request drips.
TEST_F(SecureExporter, AStalledHandshakeIsClosedWithinTheArrivalClock) {
    LoopbackServer feed;
    std::string address;
    const auto exporter = Start(feed.Url(), {"--web-config", File("web.yml")}, address);
    ASSERT_NE(address, "") << exporter->Errors();
    omba::test::LoopbackSocket socket(omba::test::PortOf(address));
    const auto start = Clock::now();
    // The record header announces 0x0200, or 512, bytes of handshake, and just the first of them
    // follows, so the server is left waiting. The explicit length of 6 is needed because the text
    // contains a zero byte, where a plain C string would end.
    ASSERT_TRUE(socket.Send(std::string("\x16\x03\x01\x02\x00\x01", 6)));  // a ClientHello's first bytes
    std::this_thread::sleep_for(3s);
    // This byte tells a fixed clock from one that restarts at each byte: a restart at 3 s would
    // close the connection at about 8 s, past the upper bound of 7.5 s. The length 1 keeps the
    // zero byte, which would otherwise make an empty string.
    ASSERT_TRUE(socket.Send(std::string("\x00", 1)));  // a byte more, well within the clock
    while (SecondsSince(start) < 12.0 && socket.StillOpen()) std::this_thread::sleep_for(50ms);
    // Taken when the loop ends, either because the connection closed, seen at most about 50 ms
    // late, or because 12 s went by.
    const double seconds = SecondsSince(start);
    EXPECT_FALSE(socket.StillOpen()) << "still open after " << seconds << " s";
    // The lower bound shows that the exporter waited out its clock and did not close on the
    // incomplete bytes. It sits half a second under 5 s because the exporter's clock may have
    // started at the connection, before `start` was read.
    EXPECT_GT(seconds, 4.5);
    EXPECT_LT(seconds, 7.5);
}

// bcrypt runs off the serving threads: while many wrong passwords wait for their check, a scraper
// whose credentials passed before is answered at once, and one whose password waits behind them is
// answered by its scrape's deadline.
TEST_F(SecureExporter, SlowPasswordChecksDoNotHoldOthers) {
    LoopbackServer feed;
    std::string address;
    const auto exporter = Start(feed.Url(), {"--web-config", File("web.yml")}, address);
    ASSERT_NE(address, "") << exporter->Errors();
    const auto known = Client(address);
    known->set_basic_auth("slow", kPassword);
    const auto first = known->Get("/metrics");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);

    std::atomic<int> refused{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < 40; ++i) {
        guessers.emplace_back([&, i] {
            const auto client = Client(address);
            client->set_read_timeout(60s);
            client->set_basic_auth("slow", ("guess" + std::to_string(i)).c_str());
            const auto answer = client->Get("/metrics");
            if (answer && (answer->status == 401 || answer->status == 503)) ++refused;
        });
    }
    std::this_thread::sleep_for(500ms);  // the guesses are in, their checks queued
    double worst = 0;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        const auto again = Client(address);
        again->set_basic_auth("slow", kPassword);
        const auto answer = again->Get("/metrics");
        worst = std::max(worst, SecondsSince(start));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
    // A password not checked yet waits behind the guesses, until its scrape's deadline: the scrape
    // timeout (1 s) less the probe margin (0.1 s) after its first byte, then 503 with Retry-After.
    const auto start = Clock::now();
    const auto waits = Client(address);
    waits->set_basic_auth("slow", "not-checked-yet");
    const auto late = waits->Get("/metrics", httplib::Headers{{"X-Prometheus-Scrape-Timeout-Seconds", "1"}});
    const double seconds = SecondsSince(start);
    for (std::thread& guesser : guessers) guesser.join();
    EXPECT_EQ(refused, 40);
    EXPECT_LT(worst, 1.0);
    ASSERT_TRUE(late) << httplib::to_string(late.error());
    EXPECT_EQ(late->status, 503);
    EXPECT_EQ(late->get_header_value("Retry-After"), "1");
    EXPECT_GE(seconds, 0.85);
    EXPECT_LT(seconds, 5.0);
}

// 80 clients that guess the password of a user whose hash costs 10, from four addresses, each
// asking again as soon as it is answered: the right password's first request from another address,
// with nothing remembered yet, passes within 5 s.
TEST_F(SecureExporter, TheRightPasswordPassesThroughACrowdOfGuessers) {
    LoopbackServer feed;
    std::string address;
    const auto exporter = Start(feed.Url(), {"--web-config", File("web.yml")}, address);
    ASSERT_NE(address, "") << exporter->Errors();
    constexpr int kGuessers = 80;
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::atomic<int> passed{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < kGuessers; ++i) {
        guessers.emplace_back([&, i] {
            const auto client = Client(address);
            client->set_socket_options(From("127.0.0." + std::to_string(2 + i % 4)));
            client->set_basic_auth(kUser, ("guess" + std::to_string(i)).c_str());
            const auto start = Clock::now();
            for (int n = 0; n < 500 && !done && SecondsSince(start) < 60.0; ++n) {
                const auto answer = client->Get("/metrics");
                if (!answer) continue;
                ++answered;
                if (answer->status == 200) ++passed;
            }
        });
    }
    // The crowd is in once its guesses have had as many answers as there are guessers.
    const auto crowd = Clock::now();
    while (answered < kGuessers && SecondsSince(crowd) < 30.0) std::this_thread::sleep_for(20ms);
    EXPECT_GE(answered, kGuessers);

    const auto start = Clock::now();
    const auto right = Client(address);
    right->set_basic_auth(kUser, kPassword);
    const auto answer = right->Get("/metrics");
    const double seconds = SecondsSince(start);
    done = true;
    for (std::thread& guesser : guessers) guesser.join();
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
    EXPECT_LT(seconds, omba::test::kSanitized ? 15.0 : 5.0);
    EXPECT_EQ(passed, 0);
}

// With --stations, a probe of any other IMEI gets 403 and the feed hears nothing of it.
TEST_F(SecureExporter, OnlyTheListedStationsAreProbed) {
    LoopbackServer feed;
    feed.AnswerWith(500, "guasto");
    std::string address;
    const auto exporter = Start(feed.Url(), {"--stations", File("stations")}, address);
    ASSERT_NE(address, "") << exporter->Errors();
    // No web config is given here, so the exporter speaks plain HTTP.
    httplib::Client client(address);
    client.set_read_timeout(10s);
    // Another number, no number, and the listed one with a letter added: the last shows that the
    // whole value is compared, not its beginning.
    for (const char* imei : {"351266000398977", "", "351266000398976x"}) {
        SCOPED_TRACE(imei);
        const auto answer = client.Get(std::string("/probe?imei=") + imei);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 403);
    }
    EXPECT_EQ(feed.requests().size(), 0u);
    // Asked last, after the count of zero, so that the one request seen afterwards can only be
    // this one.
    const auto listed = client.Get(std::string("/probe?imei=") + kStation);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->status, 200);
    EXPECT_EQ(feed.requests().size(), 1u);
}

// Runs the exporter with `more` after the feed access; its exit status and standard error once it
// has ended, or nothing (after killing it) when it still runs after 10 s.
std::optional<std::pair<int, std::string>> ExitOf(const std::vector<std::string>& more) {
    std::vector<std::string> arguments{"--company", "OMBA", "--user", "guest", "--feed", "http://127.0.0.1:1/f"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    ServerProcess exporter(OMBA_EXPORTER_PROGRAM, arguments, {{"OMBATELVORAXML_EXPORTER_PASSWORD", ""}});
    const auto status = exporter.WaitExit(10s);
    if (!status) return std::nullopt;
    return std::pair{WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status), exporter.ErrorsToTheEnd(5s)};
}

// A web config, a station list, a certificate or a key that cannot be used is a usage error at
// once, said on standard error with the file and why: a file that is not a regular one (a device
// that never ends, a FIFO nobody writes, a folder) or is larger than its bound is not read.
TEST_F(SecureExporter, AnUnusableFileIsAUsageError) {
    std::ofstream(dir_ / "unknown.yml") << "tls_server_config:\n  cert_file: tls/server.pem\n  key_file: tls/server.key\n"
                                           "  min_version: TLS13\n";
    std::ofstream(dir_ / "broken.yml") << "basic_auth_users: {prometheus: \n";
    std::ofstream(dir_ / "mismatch.yml") << "tls_server_config:\n  cert_file: tls/server.key\n  key_file: tls/server.key\n";
    std::ofstream(dir_ / "zero-cert.yml") << "tls_server_config:\n  cert_file: /dev/zero\n  key_file: tls/server.key\n";
    std::ofstream(dir_ / "fifo-key.yml") << "tls_server_config:\n  cert_file: tls/server.pem\n  key_file: fifo\n";
    std::ofstream(dir_ / "folder-cert.yml") << "tls_server_config:\n  cert_file: tls\n  key_file: tls/server.key\n";
    std::ofstream(dir_ / "big-key.yml") << "tls_server_config:\n  cert_file: tls/server.pem\n  key_file: big-1m\n";
    const std::filesystem::path fifo = dir_ / "fifo";
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // One byte past each bound, the files holding nothing but zeros.
    const auto zeros = [](const std::filesystem::path& path, std::uintmax_t size) {
        std::ofstream{path};
        std::filesystem::resize_file(path, size);
    };
    zeros(dir_ / "big-1m", 1024 * 1024 + 1);
    zeros(dir_ / "big-64m", 64 * 1024 * 1024 + 1);
    const struct {
        const char* option;
        std::string file;
        std::string says;
    } cases[] = {
        {"--web-config", File("unknown.yml"), "unknown key min_version"},
        {"--web-config", File("broken.yml"), "does not parse"},
        {"--web-config", File("mismatch.yml"), "cannot use the certificate"},
        {"--web-config", File("none.yml"), "the web config " + File("none.yml") + " cannot be opened"},
        {"--web-config", "/dev/zero", "the web config /dev/zero is a character device, not a regular file"},
        {"--web-config", File("fifo"), "is a FIFO, not a regular file"},
        {"--web-config", File("tls"), "is a folder, not a regular file"},
        {"--web-config", File("big-1m"), "big-1m is larger than 1 MiB"},
        {"--web-config", File("zero-cert.yml"), "cert_file /dev/zero is a character device, not a regular file"},
        {"--web-config", File("fifo-key.yml"), "key_file " + File("fifo") + " is a FIFO, not a regular file"},
        {"--web-config", File("folder-cert.yml"), "cert_file " + File("tls") + " is a folder, not a regular file"},
        {"--web-config", File("big-key.yml"), "key_file " + File("big-1m") + " is larger than 1 MiB"},
        {"--stations", File("none"), "the station list " + File("none") + " cannot be opened"},
        {"--stations", "/dev/zero", "the station list /dev/zero is a character device, not a regular file"},
        {"--stations", File("fifo"), "is a FIFO, not a regular file"},
        {"--stations", File("tls"), "is a folder, not a regular file"},
        {"--stations", File("big-64m"), "big-64m is larger than 64 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto ended = ExitOf({"--listen", "127.0.0.1:0", c.option, c.file});
        ASSERT_TRUE(ended) << "still running after 10 s";
        EXPECT_EQ(ended->first, 2);
        EXPECT_NE(ended->second.find(c.says), std::string::npos) << ended->second;
    }
    // At its bound, a list is read: a line of zeros is one station.
    std::filesystem::resize_file(dir_ / "big-64m", 64 * 1024 * 1024);
    ServerProcess exporter(OMBA_EXPORTER_PROGRAM,
                           {"--company", "OMBA", "--user", "guest", "--feed", "http://127.0.0.1:1/f", "--listen", "127.0.0.1:0",
                            "--stations", File("big-64m")},
                           {{"OMBATELVORAXML_EXPORTER_PASSWORD", ""}});
    EXPECT_FALSE(exporter.WaitForLine("listening on").empty()) << exporter.Errors();
    std::filesystem::remove(dir_ / "big-64m");
    std::filesystem::remove(dir_ / "big-1m");
}

// Beyond loopback the exporter listens only with both TLS and users; without either, every
// address that the listen address resolves to must be a loopback one. Nothing listens before the
// refusal.
TEST_F(SecureExporter, ListensBeyondLoopbackOnlyWithTlsAndUsers) {
    std::ofstream(dir_ / "empty.yml") << "";
    std::ofstream(dir_ / "users-only.yml") << "basic_auth_users:\n  " << kUser << ": " << kHash << "\n";
    const struct {
        std::string listen;
        std::string webConfig;  // empty: none
        std::string says;       // empty: it starts
    } cases[] = {
        {"0.0.0.0:0", "", "0.0.0.0 is not a loopback address"},
        {"[::]:0", "", "[::] is not a loopback address"},
        {"0.0.0.0:0", File("empty.yml"), "it sets neither"},
        {"0.0.0.0:0", File("tls-only.yml"), "it sets no basic_auth_users"},
        {"[::]:0", File("users-only.yml"), "it sets no tls_server_config"},
        {"0.0.0.0:0", "", "no --web-config was given"},
        // The number forms that getaddrinfo reads are judged by the address they give.
        {"0:0", "", "0.0.0.0 is not a loopback address"},
        {"[::ffff:10.0.0.1]:0", "", "[::ffff:10.0.0.1] is not a loopback address"},
        {"[::127.0.0.1]:0", "", "[::127.0.0.1] is not a loopback address"},
        {"127.1:0", "", ""},
        {"0x7f.1:0", "", ""},
        {"2130706433:0", "", ""},
        {"[0:0:0:0:0:0:0:1]:0", "", ""},
        {"127.0.0.1:0", "", ""},
        {"127.0.0.2:0", File("empty.yml"), ""},
        {"[::1]:0", "", ""},
        {"[::ffff:127.0.0.1]:0", "", ""},
        {"localhost:0", File("tls-only.yml"), ""},
        {"0.0.0.0:0", File("web.yml"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listen + " " + c.webConfig);
        std::vector<std::string> more{"--listen", c.listen};
        if (!c.webConfig.empty()) more.insert(more.end(), {"--web-config", c.webConfig});
        if (c.says.empty()) {
            std::vector<std::string> arguments{"--company", "OMBA", "--user", "guest", "--feed", "http://127.0.0.1:1/f"};
            arguments.insert(arguments.end(), more.begin(), more.end());
            ServerProcess exporter(OMBA_EXPORTER_PROGRAM, arguments, {{"OMBATELVORAXML_EXPORTER_PASSWORD", ""}});
            const std::string line = exporter.WaitForLine("listening on");
            // A system without IPv6 cannot bind ::1; that is no refusal.
            if (line.empty() && exporter.Errors().find("cannot listen") != std::string::npos) continue;
            EXPECT_FALSE(line.empty()) << exporter.Errors();
            continue;
        }
        const auto ended = ExitOf(more);
        ASSERT_TRUE(ended) << "it listens";
        EXPECT_EQ(ended->first, 2);
        EXPECT_NE(ended->second.find(c.says), std::string::npos) << ended->second;
        EXPECT_NE(ended->second.find("needs a --web-config that sets both tls_server_config and basic_auth_users"),
                  std::string::npos) << ended->second;
        EXPECT_EQ(ended->second.find("listening on"), std::string::npos) << ended->second;
    }
}

}  // namespace
