// The real exporter program against the real demo feed, or against a loopback server where a test
// needs an answer the demo feed does not give.

#include "omba/feed/Md5.h"
#include "support/ServerProcess.h"
#include "support/LoopbackServer.h"
#include "support/LoopbackSocket.h"
#include "support/Process.h"
#include "support/Sanitizers.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace {

using omba::test::ServerProcess;
using omba::test::LoopbackServer;

// The station that most tests probe. The raw HTTP requests further down spell the same number out
// as text, so a change here has to be made there too.
constexpr char kStation[] = "351266000398976";

// When no HTTP answer comes, returns the text "(no answer)" and leaves `status` and `contentType`
// untouched, so callers set status to 0 beforehand and a lost connection then shows as a wrong
// status. No sample can be found in that text either, so Sample() gives "" for it and the
// comparisons fail instead of passing by chance.
std::string Get(const std::string& address, const std::string& path, const httplib::Headers& headers = {},
                int* status = nullptr, std::string* contentType = nullptr) {
    httplib::Client client(address);
    // This has to be longer than the slowest answer a test waits for, such as a probe of a feed
    // that pauses for 3 s or a page of several megabytes.
    client.set_read_timeout(std::chrono::seconds(30));
    const auto answer = client.Get(path.c_str(), headers);
    if (!answer) return "(no answer)";
    if (status) *status = answer->status;
    if (contentType) *contentType = answer->get_header_value("Content-Type");
    return answer->body;
}

// The value of the one sample `series` (name and labels as written) in an exposition; empty when absent.
std::string Sample(const std::string& exposition, const std::string& series) {
    // The space ends the name: without it, asking for `omba_probe_failure` would also match a
    // longer name that begins the same way. For "omba_probe_success 1" the prefix is 19 characters
    // long and the one character after it, "1", is returned.
    const std::string prefix = series + " ";
    for (std::size_t start = 0; start < exposition.size();) {
        std::size_t end = exposition.find('\n', start);
        // A last line without a line break still counts, and ends where the text ends.
        if (end == std::string::npos) end = exposition.size();
        // The comparison is made only at the start of a line, so a `# HELP` or `# TYPE` line that
        // mentions the series is passed over.
        if (exposition.compare(start, prefix.size(), prefix) == 0) {
            return exposition.substr(start + prefix.size(), end - start - prefix.size());
        }
        start = end + 1;
    }
    return "";
}

// A port that was free a moment ago and that nothing listens on.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof socketAddress;
    bind(fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress);
    getsockname(fd, reinterpret_cast<sockaddr*>(&socketAddress), &length);
    close(fd);
    return static_cast<int>(ntohs(socketAddress.sin_port));
}

// Counts the lines that begin with `prefix`, found by the line break before them; the very first
// line of the text has none and is not counted. The prefix need not be a whole name, so callers
// add "{" where a longer name could begin alike, as in "omba_digital_input{".
int CountLines(const std::string& exposition, const std::string& prefix) {
    int count = 0;
    // Stepping on by one character leaves the line break just found behind, while the break that
    // starts the next line can still be found.
    for (std::size_t at = 0; (at = exposition.find("\n" + prefix, at)) != std::string::npos; ++at) ++count;
    return count;
}

std::string DemoFeedProgram() {
    return OMBA_DEMO_FEED_PROGRAM;
}

// The demo feed, and an exporter in front of it (or in front of another feed address).
class Exporter : public testing::Test {
protected:
    // Port 0 lets the system choose, so test programs running side by side do not fight over a
    // port. A failed ASSERT leaves only this helper and not the test that called it; `demoFeed`
    // then stays empty.
    void StartDemoFeed() {
        demo = std::make_unique<ServerProcess>(DemoFeedProgram(), std::vector<std::string>{"--listen", "127.0.0.1:0"});
        // This local `address` hides the member of the same name, which is kept for the exporter's
        // own address.
        const std::string address = demo->WaitForAddress();
        ASSERT_NE(address, "") << demo->Errors();
        demoFeed = address + "/feed/CurrentValues.aspx";
    }

    // May be called several times in one test. Each call starts a new process whose counters begin
    // at zero, which is why tests that loop over cases can expect a total of exactly 1 each time.
    // The new process is started before the old one is let go, and port 0 allows both to be there
    // for that moment.
    void StartExporter(const std::string& feed, const std::string& user = "guest",
                       std::vector<std::string> more = {},
                       std::vector<std::pair<std::string, std::string>> environment = {}) {
        std::vector<std::string> arguments{"--listen", "127.0.0.1:0", "--company", "OMBA", "--user", user,
                                           "--feed", feed};
        arguments.insert(arguments.end(), more.begin(), more.end());
        // The password variable is added only when the caller has not set it, so the list never
        // has two entries of that name with different values. It is added even when `more` names a
        // password file, so those tests also show that the file wins.
        bool passwordGiven = false;
        for (const auto& [name, value] : environment) passwordGiven |= name == "OMBATELVORAXML_EXPORTER_PASSWORD";
        if (!passwordGiven) environment.emplace_back("OMBATELVORAXML_EXPORTER_PASSWORD", "");
        exporter = std::make_unique<ServerProcess>(OMBA_EXPORTER_PROGRAM, arguments, environment);
        address = exporter->WaitForAddress();
        ASSERT_NE(address, "") << exporter->Errors();
    }

    // The station goes into the query as it is given, so a caller who wants a special character
    // has to write it already escaped, for example "%0A" for a line break. It only reads
    // `address`, and several threads may therefore call it at once.
    std::string Probe(const std::string& imei, const httplib::Headers& headers = {}) {
        return Get(address, "/probe?imei=" + imei, headers);
    }

    // Members are destroyed in reverse order, so the exporter is let go before the demo feed that
    // it asks.
    std::unique_ptr<ServerProcess> demo;
    std::string demoFeed;
    std::unique_ptr<ServerProcess> exporter;
    std::string address;
};

TEST_F(Exporter, ProbesADemoStation) {
    StartDemoFeed();
    StartExporter(demoFeed);
    int status = 0;
    std::string contentType;
    const std::string text = Get(address, std::string("/probe?imei=") + kStation, {}, &status, &contentType);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(contentType, "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(Sample(text, "omba_probe_success"), "1") << text;
    EXPECT_NE(Sample(text, "omba_probe_duration_seconds"), "");
    EXPECT_EQ(Sample(text, "omba_station_info{plant=\"Pozzo Nord - Città Alta\"}"), "1") << text;
    EXPECT_EQ(Sample(text, "omba_probe_feed_status_code"), "200");
    EXPECT_EQ(CountLines(text, "omba_probe_failure"), 0);
    const std::pair<const char*, const char*> analogs[] = {
        {"Livello serbatoio", "m"}, {"Pressione di mandata", "bar"}, {"Temperatura acqua", "°C"},
        {"Umidità quadro", "%"}, {"Qualità acqua (torbidità)", "NTU"}};
    // The place in the table is the channel's number: the exposition counts from 1, so entry 0 is
    // looked up as index="1". Names and units hold accents, "°" and "%", and have to arrive
    // unchanged, since the series is compared byte for byte.
    for (std::size_t i = 0; i < std::size(analogs); ++i) {
        const std::string series = "omba_analog_input{index=\"" + std::to_string(i + 1) + "\",name=\"" +
                                   analogs[i].first + "\",unit=\"" + analogs[i].second + "\"}";
        // The demo station's values move, so only their form can be checked: an optional minus,
        // digits, and a point with decimals if there is one. An absent series gives "" and does
        // not match.
        EXPECT_TRUE(std::regex_match(Sample(text, series), std::regex("-?[0-9]+(\\.[0-9]+)?"))) << series;
    }
    EXPECT_EQ(CountLines(text, "omba_digital_input{"), 4);
    EXPECT_EQ(CountLines(text, "omba_digital_output{"), 3);
    EXPECT_EQ(CountLines(text, "omba_meter_reading{"), 3);
    EXPECT_EQ(CountLines(text, "omba_meter_partial_reading{"), 3);
    // One character is all a digital value may take, whichever state the pump is in at the moment.
    EXPECT_EQ(Sample(text, "omba_digital_input{index=\"1\",name=\"Pompa in funzione\"}").size(), 1u);
    EXPECT_NE(Sample(text, "omba_sample_timestamp_seconds"), "");
    EXPECT_EQ(Sample(text, "omba_probe_unparsed_values"), "0");
    // The exporter was started for this test and has been probed once; asking for /metrics does
    // not count as a probe.
    EXPECT_EQ(Sample(Get(address, "/metrics"), "omba_exporter_probes_total"), "1");
}

// A station whose values stand still, where the demo feed has one.
TEST_F(Exporter, ProbesTheStillDemoStationExactly) {
    StartDemoFeed();
    StartExporter(demoFeed);
    // The values of this station are known in advance, so here the numbers themselves are
    // compared, where the test above can only look at their form.
    const std::string text = Probe("351266000399999");
    ASSERT_EQ(Sample(text, "omba_probe_success"), "1") << "the still station gave no values";
    EXPECT_EQ(Sample(text, "omba_analog_input{index=\"1\",name=\"Livello\",unit=\"m\"}"), "2.35");
    EXPECT_EQ(Sample(text, "omba_analog_input{index=\"2\",name=\"Pressione\",unit=\"bar\"}"), "4.1");
}

// The still station sampled "01/01/26 12:00:00", read in the zone the exporter was given, or
// when it was given none in the local zone, whatever form TZ takes: what the C library cannot
// read is UTC, as for every program.
TEST_F(Exporter, ReadsTheSampleTimeInTheZoneItIsGiven) {
    StartDemoFeed();
    // Noon on 1 January 2026 is 1767268800 in UTC. Rome is an hour ahead, so its noon comes 3,600
    // s earlier, 1767265200; Tokyo is nine hours ahead, 1767236400; New York is five behind,
    // 1767286800. The first two cases give the option and TZ different zones, so that taking the
    // wrong one shows as an hour's difference. An empty option leaves the choice to TZ.
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::string>> environment;
        const char* timestamp;  // null: any, in a zone this host chooses
    } cases[] = {
        {{"--sample-timezone", "Europe/Rome"}, {{"TZ", "UTC"}}, "1767265200"},
        {{"--sample-timezone", "UTC"}, {{"TZ", "Europe/Rome"}}, "1767268800"},
        {{"--sample-timezone", "America/New_York"}, {}, "1767286800"},
        {{"--sample-timezone", ""}, {{"TZ", "Europe/Rome"}}, "1767265200"},
        {{}, {{"TZ", ":Europe/Rome"}}, "1767265200"},
        {{}, {{"TZ", "Asia/Tokyo"}}, "1767236400"},
        {{}, {{"TZ", "CET-1CEST,M3.5.0,M10.5.0/3"}}, "1767265200"},
        {{}, {{"TZ", "UTC0"}}, "1767268800"},
        {{}, {{"TZ", ":"}}, "1767268800"},
        {{}, {{"TZ", ""}}, "1767268800"},
        {{}, {{"TZ", "Europe/Roma"}}, "1767268800"},
        {{}, {{"TZ", ":/etc/localtime"}}, nullptr},
    };
    for (const auto& c : cases) {
        std::string trace = c.environment.empty() ? "TZ as it is" : "TZ=" + c.environment.front().second;
        for (const std::string& argument : c.arguments) trace += " " + argument;
        SCOPED_TRACE(trace);
        // A process gets TZ from the environment it starts with, so each case needs an exporter of
        // its own.
        StartExporter(demoFeed, "guest", c.arguments, c.environment);
        const std::string timestamp = Sample(Probe("351266000399999"), "omba_sample_timestamp_seconds");
        if (c.timestamp != nullptr) {
            EXPECT_EQ(timestamp, c.timestamp);
        } else {
            EXPECT_NE(timestamp, "");
        }
    }
}

// A TZ that names a FIFO, a device or a socket, as the C library finds its file (one leading colon
// dropped, a relative name under TZDIR, an empty TZ the file "Universal"), is a usage error at
// once: the C library would open it and wait for ever on a FIFO that nobody writes. A folder is
// read at once, as UTC.
TEST_F(Exporter, RefusesATimeZoneFileItWouldWaitOn) {
    // The process number keeps test programs that run at the same time apart. What an earlier run
    // with the same number may have left is removed first, since mkfifo() fails on a name that
    // exists.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("omba-tz-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string fifo = (folder / "Waiting").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((folder / "Universal").c_str(), 0600), 0);
    // "Waiting" checks a relative name under TZDIR, and an empty TZ has to lead to the FIFO
    // "Universal". TZ=":" is different: with the colon dropped, the name left is empty and means
    // the folder itself, so that case has to start although "Universal" in the same folder is a
    // FIFO.
    const struct {
        std::vector<std::pair<std::string, std::string>> environment;
        std::string says;  // empty: it starts
    } cases[] = {
        {{{"TZ", fifo}}, "TZ=" + fifo + " names " + fifo + ", a FIFO, not a zone file"},
        {{{"TZ", ":" + fifo}}, "names " + fifo + ", a FIFO"},
        {{{"TZ", "Waiting"}, {"TZDIR", folder.string()}}, "names " + fifo + ", a FIFO"},
        {{{"TZ", ""}, {"TZDIR", folder.string()}}, "names " + (folder / "Universal").string() + ", a FIFO"},
        {{{"TZ", "/dev/zero"}}, "TZ=/dev/zero names /dev/zero, a character device, not a zone file"},
        {{{"TZ", folder.string()}}, ""},
        {{{"TZ", ":"}, {"TZDIR", folder.string()}}, ""},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& [name, value] : c.environment) trace += name + "=" + value + " ";
        SCOPED_TRACE(trace);
        auto environment = c.environment;
        environment.emplace_back("OMBATELVORAXML_EXPORTER_PASSWORD", "");
        // StartExporter() cannot be used here, as it demands a listening address and most of these
        // cases have to end without one. The local object hides the fixture's member and is gone
        // at the end of each round. Nothing is probed, so the feed address is never asked.
        ServerProcess exporter(OMBA_EXPORTER_PROGRAM,
                               {"--listen", "127.0.0.1:0", "--company", "OMBA", "--user", "guest", "--feed",
                                "http://127.0.0.1:1/f"},
                               environment);
        if (c.says.empty()) {
            EXPECT_NE(exporter.WaitForLine("listening on"), "") << exporter.Errors();
            continue;
        }
        // The time limit turns an exporter that hangs on the FIFO into a failed test, instead of a
        // test that hangs with it.
        const auto status = exporter.WaitExit(std::chrono::seconds(10));
        ASSERT_TRUE(status) << "still running after 10 s";
        // An exit code has a meaning only after a normal exit, so WIFEXITED comes first. 2 is the
        // code of a usage error, as in the tests of the command line below.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
        const std::string errors = exporter.ErrorsToTheEnd(std::chrono::seconds(5));
        EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    }
    std::filesystem::remove_all(folder);
}

TEST_F(Exporter, CountsEachFailureByItsOutcome) {
    StartDemoFeed();
    // Each case makes the probe fail in a different way, and `outcome` is the word expected in the
    // page, in the counter's label and in the log line alike. For "other status" the last part of
    // the demo feed's path is replaced, giving ".../feed/altro.aspx" on the same server.
    const struct {
        const char* name;
        std::string user;
        std::string feed;
        std::string imei;
        const char* outcome;
    } cases[] = {
        {"refused login", "intruso", demoFeed, kStation, "refused"},
        {"unknown station", "guest", demoFeed, "000000000000000", "bad_request"},
        {"broken document", "guest", demoFeed, "351266000390000", "document"},
        {"other status", "guest", demoFeed.substr(0, demoFeed.rfind('/')) + "/altro.aspx", kStation, "other_status"},
        {"address with a fragment", "guest", demoFeed + "#parte", kStation, "local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartExporter(c.feed, c.user);
        int status = 0;
        const std::string text = Get(address, "/probe?imei=" + c.imei, {}, &status);
        // A failed probe is still a good HTTP answer: the failure is told by omba_probe_success
        // and by the reason, not by the status, so that Prometheus keeps the samples of the page.
        EXPECT_EQ(status, 200);
        EXPECT_EQ(Sample(text, "omba_probe_success"), "0") << text;
        EXPECT_NE(Sample(text, "omba_probe_duration_seconds"), "");
        // Nothing about a station may appear when none was read, or a failed probe would look like
        // one with old data.
        EXPECT_EQ(CountLines(text, "omba_station_info"), 0);
        const std::string metrics = Get(address, "/metrics");
        EXPECT_EQ(Sample(metrics, std::string("omba_exporter_probe_failures_total{reason=\"") + c.outcome + "\"}"), "1")
            << metrics;
        EXPECT_EQ(Sample(metrics, "omba_exporter_probes_total"), "1");
        EXPECT_EQ(Sample(text, std::string("omba_probe_failure{reason=\"") + c.outcome + "\"}"), "1") << text;
        EXPECT_EQ(Sample(metrics, "omba_exporter_probe_duration_seconds_count"), "1");
        // The log line comes through a pipe, apart from the HTTP answer, so the test waits for it
        // instead of looking at what has arrived so far.
        EXPECT_NE(exporter->WaitForLine("probe imei=" + c.imei + " failed (" + c.outcome + ")"), "")
            << exporter->Errors();
    }
}

TEST_F(Exporter, CountsStatusesAndTransportFailures) {
    LoopbackServer feed;
    feed.AnswerWith(500, "guasto");
    // With nothing listening there, no HTTP status ever comes back. This separates "transport"
    // from "other_status", where the feed did answer, but with 500.
    const int closedPort = ClosedPort();
    const struct {
        std::string feed;
        const char* outcome;
    } cases[] = {
        {feed.Url(), "other_status"},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/feed/CurrentValues.aspx", "transport"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        StartExporter(c.feed);
        EXPECT_EQ(Sample(Probe(kStation), "omba_probe_success"), "0");
        EXPECT_EQ(Sample(Get(address, "/metrics"), std::string("omba_exporter_probe_failures_total{reason=\"") + c.outcome + "\"}"),
                  "1");
    }
}

// The warning of a failure may quote whatever the server said, the request's digest included.
TEST_F(Exporter, LogsAFailureOnOneLineWithoutTheDigest) {
    LoopbackServer feed;
    // The feed sends back what a log line must not pass on as it is: the request's target with the
    // digest in it, a line break, a terminal escape sequence and the digest once more in lower
    // case.
    feed.Answer([](const httplib::Request& request, httplib::Response& response) {
        std::string digest = request.get_param_value("up");
        // tolower() is defined only for values of unsigned char and EOF, hence the cast before the
        // call and the one back after it.
        for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        response.status = 400;
        response.set_content("Richiesta " + request.target + "\nrifiutata\x1b[2J (" + digest + ")", "text/plain");
    });
    StartExporter(feed.Url(), "guest", {}, {{"OMBATELVORAXML_EXPORTER_PASSWORD", "segreta"}});
    // "%0A" reaches the exporter as a real line break inside the station's number. The log has to
    // show it as the four characters \x0a, or one probe could write what looks like two log lines.
    EXPECT_EQ(Sample(Probe("35126600039897%0A6"), "omba_probe_success"), "0");
    const std::string line = exporter->WaitForLine("failed (bad_request)");
    ASSERT_NE(line, "") << exporter->Errors();
    EXPECT_NE(line.find("probe imei=35126600039897\\x0a6 failed (bad_request): "), std::string::npos) << line;
    EXPECT_NE(line.find("\\x0d\\x0aRichiesta /feed/CurrentValues.aspx?cc=OMBA&up=***&imei="), std::string::npos) << line;
    // The feed client already shows the escape character as U+FFFD; the digest in lower case is masked too.
    EXPECT_NE(line.find("\\x0arifiutata\xEF\xBF\xBD[2J (***)"), std::string::npos) << line;
    // The digest is taken over user and password joined without a separator, "guest" + "segreta".
    // It is searched for in everything the exporter has written, not only in the one line examined
    // above.
    const std::string digest = omba::DigestText("guestsegreta");
    const std::string errors = exporter->Errors();
    EXPECT_EQ(errors.find(digest), std::string::npos) << errors;
    EXPECT_EQ(errors.find('\x1b'), std::string::npos);
}

// Only the digest is masked: a short password's letters stay in the line wherever they stand.
TEST_F(Exporter, MasksTheDigestAndNothingElse) {
    LoopbackServer feed;
    feed.AnswerWith(500, "guasto");
    // The password is a single letter that occurs many times in the expected line. Masking the
    // password itself would turn "probe" into "prob***", so the whole line is compared and not
    // just a part of it.
    StartExporter(feed.Url(), "guest", {}, {{"OMBATELVORAXML_EXPORTER_PASSWORD", "e"}});
    EXPECT_EQ(Sample(Probe("351266000398976"), "omba_probe_success"), "0");
    const std::string line = exporter->WaitForLine("failed (other_status)");
    EXPECT_EQ(line,
              "ombatelvoraxml-exporter: probe imei=351266000398976 failed (other_status): "
              "Problemi con il download XML: Errore=500")
        << exporter->Errors();
}

// The password is read once: the exporter's environment holds it no more, and its digest is what
// the feed gets.
TEST_F(Exporter, KeepsNoPasswordInItsEnvironment) {
    LoopbackServer feed;
    // The probe fails with this answer, which does not matter here: the feed has recorded the
    // request by then, and the request is what is examined.
    feed.AnswerWith(403, "");
    StartExporter(feed.Url(), "guest", {}, {{"OMBATELVORAXML_EXPORTER_PASSWORD", "parola-segreta"}});
    Probe(kStation);
    ASSERT_EQ(feed.requests().size(), 1u);
    EXPECT_NE(feed.requests()[0].target.find("up=" + omba::DigestText("guestparola-segreta")), std::string::npos);
    // This file shows the memory in which the kernel placed the environment at the start of the
    // process. Removing the variable with unsetenv() would leave its text there, so the check
    // passes only when the bytes themselves are gone.
    std::ifstream environ("/proc/" + std::to_string(exporter->pid()) + "/environ");
    const std::string environment((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    // Without this, a file that could not be read would pass the next check, since nothing is
    // found in an empty text.
    ASSERT_NE(environment, "");
    EXPECT_EQ(environment.find("parola-segreta"), std::string::npos);
}

// Prometheus says how long it waits; the probe ends before, with its answer.
TEST_F(Exporter, EndsTheProbeBeforePrometheusGivesUp) {
    LoopbackServer feed;
    // Answers after at most 300 waits of 10 ms, 3 s in all. Looking at stopping() in each round
    // lets the server be shut down without sitting out the rest. The document sent is a valid one,
    // so only the delay decides how the probe ends.
    feed.Answer([&feed](const httplib::Request&, httplib::Response& response) {
        for (int i = 0; i < 300 && !feed.stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        response.set_content("<R><Impianto nome=\"Lento\"><Campionamento>06/07/06 10:15</Campionamento></Impianto></R>",
                             "text/xml");
    });
    StartExporter(feed.Url());
    // Prometheus allows 2 s and the feed needs 3 s, so the probe has to give up first and report
    // the failure itself. The "due" of the later probe is a word and not a number, so it sets no
    // limit and the 3 s are waited out.
    EXPECT_EQ(Sample(Probe(kStation, {{"X-Prometheus-Scrape-Timeout-Seconds", "2"}}), "omba_probe_success"), "0");
    EXPECT_EQ(Sample(Get(address, "/metrics"), "omba_exporter_probe_failures_total{reason=\"transport\"}"), "1");
    // Without the header, or with one that says nothing usable, the probe waits longer.
    EXPECT_EQ(Sample(Probe(kStation, {{"X-Prometheus-Scrape-Timeout-Seconds", "due"}}), "omba_probe_success"), "1");
    EXPECT_EQ(Sample(Probe(kStation), "omba_probe_success"), "1");
}

TEST_F(Exporter, ServesItsPagesAndNothingElse) {
    LoopbackServer feed;
    StartExporter(feed.Url());
    // `holds` is a piece of text the body must contain. The cases also fix how paths are matched:
    // a query after "/" is ignored, "/probe" without a station is a bad request, and "/probe/"
    // with a slash at the end is a different, unknown path.
    const struct {
        const char* path;
        int status;
        const char* contentType;
        const char* holds;
    } cases[] = {
        {"/", 200, "text/html; charset=utf-8", "<a href=\"/metrics\">"},
        {"/?imei=1", 200, "text/html; charset=utf-8", "<form action=\"/probe\">"},
        {"/metrics", 200, "text/plain; version=0.0.4; charset=utf-8", "process_resident_memory_bytes "},
        {"/probe", 400, "text/plain; charset=utf-8", "imei"},
        {"/altro", 404, "text/plain; charset=utf-8", "not found"},
        {"/probe/", 404, "text/plain; charset=utf-8", "not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int status = 0;
        std::string contentType;
        const std::string body = Get(address, c.path, {}, &status, &contentType);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(contentType, c.contentType);
        EXPECT_NE(body.find(c.holds), std::string::npos) << body;
    }
    // A known path with another method gets 404, the same answer as an unknown path.
    httplib::Client client(address);
    const auto posted = client.Post("/probe?imei=351266000398976", "", "text/plain");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 404);
    const auto deleted = client.Delete("/metrics");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->status, 404);
    const std::string metrics = Get(address, "/metrics");
    for (const char* name : {"process_cpu_seconds_total", "process_start_time_seconds", "process_open_fds",
                             "process_virtual_memory_bytes", "process_max_fds"}) {
        EXPECT_NE(Sample(metrics, name), "") << name;
    }
    // The metric is in bytes, while the kernel reports memory in kB or pages. A forgotten
    // conversion would give some thousands for a process of several megabytes and fall below this
    // bound.
    EXPECT_GT(std::stod(Sample(metrics, "process_resident_memory_bytes")), 1e6);
    // The open descriptors, as the exporter's folder of them lists them a moment later (the
    // scrape's connection and those of the requests before it may have closed since).
    std::size_t listed = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(exporter->pid()) + "/fd")) {
        ++listed;
    }
    // The folder is listed after the metrics were taken, and connections can only have closed in
    // between, so the metric may be higher than the list but not lower. Four is the room left for
    // them; the test's own handle on the folder belongs to another process and is not in the list.
    const double openFds = std::stod(Sample(metrics, "process_open_fds"));
    EXPECT_GE(openFds, static_cast<double>(listed));
    EXPECT_LE(openFds, static_cast<double>(listed + 4));
    // None of the pages asked for above may reach the feed, not even the /probe without a station
    // or the POST to /probe with one.
    EXPECT_TRUE(feed.requests().empty());
    EXPECT_EQ(exporter->Stop(), 0);  // SIGTERM ends it cleanly
}

TEST_F(Exporter, ServesProbesInParallel) {
    StartDemoFeed();
    StartExporter(demoFeed);
    constexpr int kThreads = 16;
    constexpr int kProbes = 20;
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is copied because the loop goes on changing it while the thread runs. The rest is
        // taken by reference, which holds because the threads are joined before those variables go
        // out of scope.
        threads.emplace_back([&, t] {
            httplib::Client client(address);
            client.set_read_timeout(std::chrono::seconds(30));
            for (int i = 0; i < kProbes; ++i) {
                // The two stations take turns, and neighbouring threads start with different ones,
                // so probes of both are under way together.
                const char* imei = (t + i) % 2 == 0 ? "351266000398976" : "351266000398978";
                const auto answer = client.Get((std::string("/probe?imei=") + imei).c_str());
                if (answer && Sample(answer->body, "omba_probe_success") == "1") ++succeeded;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // 16 threads with 20 probes each make 320. The threads only count, and the comparison is made
    // here after the join; the exporter's own total has to be 320 too, so no increment may be lost
    // between its threads.
    EXPECT_EQ(succeeded, kThreads * kProbes);
    EXPECT_EQ(Sample(Get(address, "/metrics"), "omba_exporter_probes_total"),
              std::to_string(kThreads * kProbes));
}

// Gives each test a folder for password files, made before the test's body and removed with its
// contents after it. The exporter is a member of the base class, so it is still there when the
// folder is removed.
class ExporterPassword : public Exporter {
protected:
    ExporterPassword() : directory(std::filesystem::temp_directory_path() / ("omba-exporter-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(directory);
    }
    ~ExporterPassword() override { std::filesystem::remove_all(directory); }

    std::string WriteFile(const std::string& name, const std::string& text, mode_t mode) {
        const auto path = directory / name;
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before chmod() runs. The mode has to come last: 0400 would forbid the writing, and a
        // mode given at creation would be narrowed by the umask, while these tests need it exact.
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path.string();
    }

    // Returns the digest of the latest request, the text between "&up=" and the next "&"; from
    // "?cc=OMBA&up=D&imei=1" it takes "D". Earlier requests stay in the feed's list, so a loop
    // over cases has to look at the last one. It is "" when nothing was asked.
    std::string SentDigest(const LoopbackServer& feed) {
        const auto requests = feed.requests();
        if (requests.empty()) return "";
        const std::string& target = requests.back().target;
        const std::size_t at = target.find("&up=") + 4;
        return target.substr(at, target.find('&', at) - at);
    }

    std::filesystem::path directory;
};

TEST_F(ExporterPassword, TakesATrustedFileOrTheEnvironment) {
    LoopbackServer feed;
    feed.AnswerWith(403, "");
    std::filesystem::create_directories(directory / "credentials");
    // The line end, here "\r\n", is not part of the password: the digest expected below is that of
    // "segreta" alone. The space in "da systemd" is inside the line and is kept.
    const std::string privateFile = WriteFile("password", "segreta\r\n", 0600);
    std::filesystem::create_symlink(privateFile, directory / "link");
    const std::string systemdFile = WriteFile("credentials/password", "da systemd\n", 0400);
    // `password` is what the exporter should end up with, and is seen only through the digest it
    // sends. The last case gives both sources different passwords, so the digest tells which one
    // was used.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string password;
    } cases[] = {
        {"private file", {"--password-file", privateFile}, {}, "segreta"},
        {"link to a private file", {"--password-file", (directory / "link").string()}, {}, "segreta"},
        {"file from systemd",
         {"--password-file", systemdFile},
         {{"CREDENTIALS_DIRECTORY", (directory / "credentials").string()}},
         "da systemd"},
        {"environment", {}, {{"OMBATELVORAXML_EXPORTER_PASSWORD", "dall'ambiente"}}, "dall'ambiente"},
        {"file before environment",
         {"--password-file", privateFile},
         {{"OMBATELVORAXML_EXPORTER_PASSWORD", "dall'ambiente"}},
         "segreta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartExporter(feed.Url(), "guest", c.arguments, c.environment);
        Probe(kStation);
        EXPECT_EQ(SentDigest(feed), omba::DigestText("guest" + c.password));
    }
}

TEST_F(ExporterPassword, RefusesToStartWithAnUntrustedFile) {
    std::filesystem::create_directories(directory / "credentials");
    // The files are written while this table is being built, which is why the folder for
    // credentials is made before it. In the last case CREDENTIALS_DIRECTORY names that folder but
    // the file lies beside it, so the variable must not excuse the file's mode.
    const struct {
        const char* name;
        std::string path;
        std::vector<std::pair<std::string, std::string>> environment;
        const char* reason;
    } cases[] = {
        {"readable by others", WriteFile("open", "x", 0644), {}, "group or world access"},
        {"readable by the group", WriteFile("group", "x", 0640), {}, "group or world access"},
        {"a directory", directory.string(), {}, "not a regular file"},
        {"missing", (directory / "none").string(), {}, "cannot be opened"},
        {"outside the credentials directory",
         WriteFile("beside", "x", 0644),
         {{"CREDENTIALS_DIRECTORY", (directory / "credentials").string()}},
         "group or world access"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // RunProcess gives the result of a program that has ended, so the exporter has to stop by
        // itself here. The code is 1, not 2: the command line is in order and only the file is
        // refused.
        const auto result = omba::test::RunProcess(
            OMBA_EXPORTER_PROGRAM, {"--company", "OMBA", "--user", "guest", "--feed", "http://127.0.0.1:1/f",
                                    "--listen", "127.0.0.1:0", "--password-file", c.path},
            "", c.environment);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("listening on"), std::string::npos);
    }
}

TEST(ExporterProgram, AnswersHelpVersionAndUsageErrors) {
    using omba::test::RunProcess;
    auto result = RunProcess(OMBA_EXPORTER_PROGRAM, {"--version"});
    EXPECT_EQ(result.exitCode, 0);
    // The whole line is compared, so the number here has to change together with the program's
    // version.
    EXPECT_EQ(result.out, "ombatelvoraxml-exporter 1.02\n");
    result = RunProcess(OMBA_EXPORTER_PROGRAM, {"--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("--password-file FILE"), std::string::npos);
    // The options of each case have something wrong in them: none at all, a password on the
    // command line, a listening address without a port, an unknown option and two zones. The last
    // zone is a rule that TZ accepts in an earlier test, but the option does not.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"--company", "OMBA", "--user", "guest", "--password", "segreta"},
        {"--company", "OMBA", "--user", "guest", "--listen", "localhost"},
        {"--company", "OMBA", "--user", "guest", "--nonsense"},
        {"--company", "OMBA", "--user", "guest", "--sample-timezone", "Europe/Roma"},
        {"--company", "OMBA", "--user", "guest", "--sample-timezone", "CET-1CEST,M3.5.0,M10.5.0/3"},
    };
    for (const auto& arguments : wrong) {
        result = RunProcess(OMBA_EXPORTER_PROGRAM, arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find("Usage: ombatelvoraxml-exporter"), std::string::npos);
        // The password given in one of the cases must not come back in the error text, which often
        // ends up in logs.
        EXPECT_EQ(result.err.find("segreta"), std::string::npos);
    }
}

// Standard error in a pipe of one page that nobody reads after the listening line: the probes'
// log lines fill it at once, and the exporter goes on answering, counting what it dropped.
TEST(ExporterLog, AnswersWhileNobodyReadsItsStandardError) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // A pipe normally holds far more than a page. Made this small it is full after some dozens of
    // log lines, and from then on a plain write to it would block.
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    const std::string feed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/feed/CurrentValues.aspx";
    omba::test::ServerProcess process(OMBA_EXPORTER_PROGRAM,
                                      {"--listen", "127.0.0.1:0", "--company", "OMBA", "--user", "guest", "--feed", feed},
                                      {}, fds[1]);
    // The exporter now holds the only writing end, so a read here reports the end of the data once
    // it exits.
    close(fds[1]);
    std::string line;
    // Read one character at a time, so that nothing after the first line is taken out of the pipe;
    // poll() limits each wait to 10 s. The line break is kept in `line`, and the address is cut
    // out without it below.
    for (char c = 0; c != '\n';) {
        pollfd p{fds[0], POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 10'000), 0) << "no listening line";
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        line += c;
    }
    const std::size_t at = line.find("http://");
    ASSERT_NE(at, std::string::npos) << line;
    const std::string address = line.substr(at, line.size() - at - 1);

    // More failures than the log's queue holds (1,024 lines).
    constexpr int kThreads = 8;
    // 8 times 150 makes 1,200 lines. A line has at least 72 characters, so the pipe takes no more
    // than 56 of them and the queue 1,024; over 100 are left that have to be dropped.
    constexpr int kProbes = 150;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            httplib::Client client(address);
            client.set_read_timeout(std::chrono::seconds(10));
            for (int i = 0; i < kProbes; ++i) {
                const auto answer = client.Get("/probe?imei=351266000398976");
                if (!answer) break;  // held: the rest would be held too
                if (Sample(answer->body, "omba_probe_success") == "0") ++answered;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(answered, kThreads * kProbes);
    httplib::Client client(address);
    client.set_read_timeout(std::chrono::seconds(5));
    const auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics) << "/metrics gave no answer";
    // Each failure is counted even when its log line was dropped, so this is the full 1,200. The
    // "busy" count of 0 after it shows that a blocked log does not make the exporter turn probes
    // away.
    EXPECT_EQ(Sample(metrics->body, "omba_exporter_probe_failures_total{reason=\"transport\"}"),
              std::to_string(kThreads * kProbes));
    EXPECT_EQ(Sample(metrics->body, "omba_exporter_probe_failures_total{reason=\"busy\"}"), "0");
    const std::string dropped = Sample(metrics->body, "omba_exporter_log_lines_dropped_total");
    EXPECT_GT(std::stod(dropped), 0);
    // Once read again, the log says how many lines it dropped.
    std::string rest;
    char buffer[65536];
    // Reads until the closing message is there, or until nothing has come for 5 s. The queued
    // lines come out first, so the text is gathered over many reads.
    for (pollfd p{fds[0], POLLIN, 0}; rest.find(" log lines dropped\n") == std::string::npos && poll(&p, 1, 5000) > 0;) {
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        rest.append(buffer, static_cast<std::size_t>(got));
    }
    // The number in the log has to equal the one /metrics gave. The line break in front of it
    // makes sure that it stands on a line of its own and not at the end of one that was cut.
    EXPECT_NE(rest.find("\nombatelvoraxml-exporter: " + dropped + " log lines dropped\n"), std::string::npos)
        << rest.substr(rest.size() > 400 ? rest.size() - 400 : 0);
    close(fds[0]);
}

// The demo feed's built-in address serves the demo only: without a feed address of its own the
// exporter does not start.
TEST(ExporterProgram, NeedsAFeedAddress) {
    // A configuration folder of its own keeps the settings of whoever runs the tests out of the
    // result; a feed address found there would let the exporter start.
    const std::filesystem::path config = std::filesystem::temp_directory_path() / ("omba-nofeed-" + std::to_string(getpid()));
    std::filesystem::create_directories(config / "OmbaTelvoraXml");
    const std::vector<std::string> arguments{"--company", "OMBA", "--user", "guest", "--listen", "127.0.0.1:0"};
    auto result = omba::test::RunProcess(OMBA_EXPORTER_PROGRAM, arguments, "",
                                         {{"XDG_CONFIG_HOME", config.string()},
                                          {"OMBATELVORAXML_FEED_BASE_ADDRESS", ""},
                                          {"OMBATELVORAXML_EXPORTER_PASSWORD", "segreta"}});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("no feed address"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Usage: ombatelvoraxml-exporter"), std::string::npos);
    EXPECT_EQ(result.err.find("listening on"), std::string::npos);
    // The settings file's address counts, as does the variable's.
    {
        // The stream is a temporary and is closed at the end of this statement, so the settings
        // are on disk before the exporter reads them. The block around it ends the exporter before
        // the folder is removed.
        std::ofstream(config / "OmbaTelvoraXml" / "OmbaTelvoraXml.conf") << "FeedBaseAddress=http://127.0.0.1:1/f\n";
        ServerProcess exporter(OMBA_EXPORTER_PROGRAM, arguments, {{"XDG_CONFIG_HOME", config.string()}});
        EXPECT_NE(exporter.WaitForAddress(), "") << exporter.Errors();
    }
    std::filesystem::remove_all(config);
}

// Where it listens, and that it cannot, are lines of its log like any other.
TEST(ExporterProgram, LogsWhereItListensAndThatItCannot) {
    const std::vector<std::pair<std::string, std::string>> environment{
        {"OMBATELVORAXML_FEED_BASE_ADDRESS", "http://127.0.0.1:1/f"}};
    ServerProcess first(OMBA_EXPORTER_PROGRAM, {"--company", "OMBA", "--user", "guest", "--listen", "127.0.0.1:0"},
                        environment);
    const std::string address = first.WaitForAddress();
    ASSERT_NE(address, "") << first.Errors();
    EXPECT_EQ(first.WaitForLine("listening on"), "ombatelvoraxml-exporter: listening on " + address);
    const std::string taken = address.substr(std::string("http://").size());
    const auto second = omba::test::RunProcess(OMBA_EXPORTER_PROGRAM,
                                               {"--company", "OMBA", "--user", "guest", "--listen", taken}, "", environment);
    EXPECT_EQ(second.exitCode, 1);
    // The whole of standard error is compared, so neither a usage text nor a "listening on" line
    // may stand beside the message. The code is 1, since the command itself was correct.
    EXPECT_EQ(second.err, "ombatelvoraxml-exporter: cannot listen on " + taken + "\n");
}

// Under a sanitizer the allocator is the sanitizer's: it keeps freed memory aside.
constexpr bool kUnderSanitizer = omba::test::kSanitized;

// A current-values document of about `bytes`: 4,096 channels of each kind, with long labels.
std::string LargeAnswer(std::size_t bytes) {
    constexpr std::size_t kChannels = 4096;
    // The bytes are shared among 4 times 4,096 elements, and 120 of each share are set aside for
    // the markup. For 8 MiB a share is 512, so each label gets 392 extra characters. For 1 MiB it
    // is 64, less than the markup needs, so nothing is added and the document comes out somewhat
    // larger than asked.
    const std::string filler(bytes / (4 * kChannels) > 120 ? bytes / (4 * kChannels) - 120 : 0, 'x');
    std::string xml = "<R><Impianto nome=\"P\"><Campionamento>01/01/26 12:00</Campionamento>";
    for (std::size_t i = 0; i < kChannels; ++i) {
        const std::string n = std::to_string(i);
        xml += "<IngressoAnalogico nome=\"a" + n + filler + "\"><Valore>1.5</Valore><UnitaM>m</UnitaM></IngressoAnalogico>";
        xml += "<IngressoDigitale nome=\"d" + n + filler + "\"><Valore>1</Valore></IngressoDigitale>";
        xml += "<UscitaDigitale nome=\"u" + n + filler + "\"><Valore>0</Valore></UscitaDigitale>";
        xml += "<Contatore nome=\"c" + n + filler + "\"><Valore>7</Valore><Parziale>2</Parziale><UnitaM>m3</UnitaM></Contatore>";
    }
    return xml + "</Impianto></R>";
}

// Reads one entry of the process's status, a line such as "VmHWM:    9876 kB"; stol() skips the
// blanks and stops before the unit. The result is in kB, so callers multiply by 1024. -1 means
// that there is no such entry.
long StatusKilobytes(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    }
    return -1;
}

// Eight probes at once; three under ThreadSanitizer, which renders eight such pages too slowly for
// the front's 10 s to write each answer (the bounds are not measured under a sanitizer anyway).
#if defined(__SANITIZE_THREAD__)
constexpr int kSeveralProbes = 3;
#else
constexpr int kSeveralProbes = 8;
#endif

// A probe holds at most twice its answer and 16 MiB, its page included, and gives it back.
TEST_F(Exporter, AProbeHoldsAtMostTwiceItsAnswer) {
    constexpr std::size_t kAnswer = std::size_t{8} << 20;
    const std::string answer = LargeAnswer(kAnswer);
    LoopbackServer feed;
    feed.AnswerWith(200, answer);
    StartExporter(feed.Url());
    // VmHWM is the highest resident memory the process has had so far. It is taken before the
    // first probe, so that what the program needs by itself is not charged to the probes.
    const long before = StatusKilobytes(exporter->pid(), "VmHWM");
    const struct {
        const char* name;
        int probes;
    } cases[] = {{"one probe", 1}, {"several at once", kSeveralProbes}};
    // Both cases use the same exporter, and its peak can only rise. The single probe therefore has
    // to come first: after several at once, the peak would no longer tell what one alone had
    // needed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::thread> threads;
        std::atomic<int> succeeded{0};
        std::atomic<std::size_t> pageBytes{0};
        for (int i = 0; i < c.probes; ++i) {
            threads.emplace_back([&] {
                const std::string page = Probe(kStation);
                if (Sample(page, "omba_probe_success") == "1") ++succeeded;
                // The pages are all made from the same answer, so it does not matter which thread
                // writes its size last.
                pageBytes = page.size();
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(succeeded, c.probes);
        EXPECT_GT(pageBytes, answer.size());  // the page is larger than the answer
        if (kUnderSanitizer) continue;
        // With an answer of about 8 MiB, one probe may raise the peak by about 32 MiB and eight by
        // eight times that. Then the current memory, VmRSS, has to be back within 8 MiB of the
        // starting value, which shows that the probes gave theirs back.
        const long grown = (StatusKilobytes(exporter->pid(), "VmHWM") - before) * 1024;
        EXPECT_LE(grown, c.probes * static_cast<long>(2 * answer.size() + (std::size_t{16} << 20))) << grown;
        EXPECT_LE(StatusKilobytes(exporter->pid(), "VmRSS") * 1024, before * 1024 + (8l << 20));
    }
}

// The answers in flight share one budget: the probe whose answer would pass it fails at once as
// busy, while the probe that holds the bytes goes on.
TEST_F(Exporter, AProbeBeyondTheAnswerBudgetIsBusy) {
    constexpr std::size_t kAnswer = std::size_t{8} << 20;
    const std::string answer = LargeAnswer(kAnswer);
    LoopbackServer feed;
    std::atomic<int> served{0};
    feed.Answer([&](const httplib::Request&, httplib::Response& response) {
        // Only the first request is slow. The counter is atomic because the server may handle both
        // requests at once, and the test also reads it to learn that the first has arrived.
        const bool slow = served++ == 0;
        response.set_content_provider(answer.size(), "text/xml",
                                      [&, slow](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // The first answer stops a while after its first bytes, holding its reservation.
            if (slow && offset == 65536) {
                for (int i = 0; i < 150 && !feed.stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // Pieces of 65,536 bytes make the second call come at exactly the offset that the
            // pause above looks for. Pieces of another size could step over it, and the first
            // answer would not stop.
            const std::size_t piece = std::min<std::size_t>(65536, length);
            return sink.write(answer.data() + offset, piece);
        });
    });
    // The budget is one and a half answers: the first fits, and a second beside it would need two.
    StartExporter(feed.Url(), "guest", {"--max-answer-bytes-in-flight", std::to_string(answer.size() + answer.size() / 2)});
    std::string first;
    std::thread slow([&] { first = Probe(kStation); });
    while (served == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // By now the first request has reached the feed; this gives its first bytes time to reach the
    // exporter, so that the reservation is held when the second probe begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    const std::string second = Probe(kStation);
    const auto took = std::chrono::steady_clock::now() - start;
    slow.join();
    EXPECT_EQ(Sample(second, "omba_probe_success"), "0");
    // The first answer pauses for 1.5 s, of which about 1.3 s are left when the second probe
    // starts. An end within 1 s therefore shows that the second was refused at once and did not
    // wait for the bytes to come free.
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    EXPECT_EQ(Sample(first, "omba_probe_success"), "1");
    const std::string metrics = Get(address, "/metrics");
    EXPECT_EQ(Sample(metrics, "omba_exporter_probe_failures_total{reason=\"busy\"}"), "1") << metrics;
    // The probe turned away as busy counts as a probe too.
    EXPECT_EQ(Sample(metrics, "omba_exporter_probes_total"), "2");
    EXPECT_NE(exporter->WaitForLine("failed (busy): Si è verificato un errore: servizio occupato: le risposte in corso "
                                    "superano il limite di " + std::to_string(answer.size() + answer.size() / 2) +
                                    " byte"),
              "")
        << exporter->Errors();
    // Its bytes freed, the budget takes the next answer.
    EXPECT_EQ(Sample(Probe(kStation), "omba_probe_success"), "1");
}

// A page of many pieces reaches each client in a framing it reads: chunks for HTTP/1.1, the bytes
// as they are to an HTTP/1.0 client (which knows no chunks), ended by the connection's close; and
// the head of a HEAD request names no length that its GET would not have.
TEST_F(Exporter, SendsALargePageInAFramingEachClientReads) {
    LoopbackServer feed;
    feed.AnswerWith(200, LargeAnswer(std::size_t{1} << 20));
    StartExporter(feed.Url());
    const int port = std::stoi(address.substr(address.rfind(':') + 1));
    // The page as an ordinary client puts it together, kept as the model for the raw answers
    // below.
    const std::string whole = Probe(kStation);
    ASSERT_GT(whole.size(), std::size_t{256} << 10);  // many pieces of 64 kB
    const struct {
        const char* name;
        const char* request;
        bool body;
    } cases[] = {
        {"HTTP/1.0", "GET /probe?imei=351266000398976 HTTP/1.0\r\n\r\n", true},
        {"HTTP/1.0, kept alive", "GET /probe?imei=351266000398976 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
        {"HEAD", "HEAD /probe?imei=351266000398976 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A raw socket, because the HTTP library would undo the framing and hide the very headers
        // that are examined here.
        omba::test::LoopbackSocket socket(port);
        ASSERT_TRUE(socket.Send(c.request));
        // Reads until the connection closes, even where the client asked to keep it alive: without
        // a length or chunks, the close is the only sign that the body has ended.
        const std::string answer = socket.ReadToEnd(std::chrono::seconds(20));
        const std::size_t headEnd = answer.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos) << answer.substr(0, 200);
        const std::string head = answer.substr(0, headEnd);
        EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
        if (!c.body) {
            // After the head and its blank line, four bytes of "\r\n\r\n", nothing may follow.
            EXPECT_EQ(answer.size(), headEnd + 4);
            continue;
        }
        EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
        const std::string body = answer.substr(headEnd + 4);
        // The same page but for the probe's duration, its last line.
        const std::size_t lastLine = whole.rfind("omba_probe_duration_seconds ");
        ASSERT_NE(lastLine, std::string::npos);
        // Compared inside EXPECT_TRUE and not with EXPECT_EQ, which would print both pages, more
        // than a megabyte, when they differ.
        EXPECT_TRUE(body.compare(0, lastLine, whole, 0, lastLine) == 0) << body.substr(0, 40);
        // The duration may have another value and another length, but its line break has to be the
        // last byte of the body, so the page is complete and nothing follows it.
        EXPECT_EQ(body.find('\n', lastLine), body.size() - 1);
    }
}

// A page that has not been written whole by the probe's deadline is cut there: the client, which
// takes it too slowly, gets a body without its end, never a whole page late.
TEST_F(Exporter, CutsAPageNotWrittenWholeByItsDeadline) {
    LoopbackServer feed;
    feed.AnswerWith(200, LargeAnswer(std::size_t{8} << 20));
    StartExporter(feed.Url());
    const int port = std::stoi(address.substr(address.rfind(':') + 1));
    const struct {
        const char* name;
        const char* version;
    } cases[] = {{"chunked, HTTP/1.1", "HTTP/1.1"}, {"ended by the close, HTTP/1.0", "HTTP/1.0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A small receive buffer: the page, larger than what the sockets hold, waits for the client.
        omba::test::LoopbackSocket socket(port, 4096);
        // Prometheus is said to wait 4 s, and the exporter has to finish a little before that. The
        // sleep below, 4.2 s, ends after both times, so the part of the page still unsent can no
        // longer arrive in time.
        ASSERT_TRUE(socket.Send(std::string("GET /probe?imei=351266000398976 ") + c.version +
                                "\r\nHost: x\r\nX-Prometheus-Scrape-Timeout-Seconds: 4\r\nConnection: close\r\n\r\n"));
        // The deadline is 3.6 s after the request; the client starts reading after it.
        std::this_thread::sleep_for(std::chrono::milliseconds(4200));
        const std::string answer = socket.ReadToEnd(std::chrono::seconds(20));
        const std::size_t headEnd = answer.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos) << answer.substr(0, 200);
        // The page had begun, and it says that the probe succeeded. The client can therefore tell
        // only from the way the connection ends that the rest is not there.
        ASSERT_NE(answer.find("\nomba_probe_success 1\n"), std::string::npos) << answer.substr(0, 400);
        // Neither the last chunk nor the page's last line came, and the connection was reset: to
        // HTTP/1.0, whose body ends at the close, an orderly close would pass for the page's end.
        EXPECT_TRUE(socket.EndedByReset());
        EXPECT_FALSE(answer.ends_with("\r\n0\r\n\r\n"));
        EXPECT_EQ(answer.find("omba_probe_duration_seconds "), std::string::npos);
    }
    // Looked for once after both cases, since they share one exporter and its log.
    EXPECT_NE(exporter->WaitForLine("was not written whole by the probe's deadline and is cut there"), "")
        << exporter->Errors();
}

}  // namespace
