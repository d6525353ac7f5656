// The exporter's HTTP front under clients and feeds that misbehave: requests that never end,
// clients that drip or idle, a feed that never answers, and stop signals whatever is going on.

#include "support/ListeningLine.h"
#include "support/LoopbackSocket.h"
#include "support/Sanitizers.h"
#include "support/ServerProcess.h"
#include "support/SignalMask.h"
#include "support/SilentServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using omba::test::LoopbackSocket;
using omba::test::ServerProcess;

// The station that ProbeRequest asks for. The busy test looks for the same digits, written out in
// full, in the exporter's log line.
constexpr char kStation[] = "351266000398976";

// Port 0 lets the system pick a free port, so the address is known only once the exporter has
// reported it, and it goes back to the caller through `address`. Callers check that it is not
// empty before they use it. They also declare the feed before the exporter: locals go in reverse
// order, so the exporter ends before the feed it talks to.
std::unique_ptr<ServerProcess> StartExporter(const std::string& feed, std::string& address) {
    auto exporter = std::make_unique<ServerProcess>(
        OMBA_EXPORTER_PROGRAM,
        std::vector<std::string>{"--listen", "127.0.0.1:0", "--company", "OMBA", "--user", "guest", "--feed", feed},
        std::vector<std::pair<std::string, std::string>>{{"OMBATELVORAXML_EXPORTER_PASSWORD", ""}});
    address = exporter->WaitForAddress();
    return exporter;
}

// VmRSS of a process, in KiB.
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    // Each pass reads the first word of a line and, unless it is the wanted key, drops the rest of
    // that line, so a value is never taken for a key. A process that has gone has no such file,
    // and the result is then -1.
    while (status >> key) {
        if (key == "VmRSS:" && status >> value) return value;
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

// In "HTTP/1.1 431 ..." the status is the three characters from index 9. An empty or cut answer
// gives 0, which no test expects, so it fails the comparison instead of reaching stoi.
int StatusOf(const std::string& answer) {
    if (!answer.starts_with("HTTP/1.") || answer.size() < 12) return 0;
    return std::stoi(answer.substr(9, 3));
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sends `head`, then `filler` again and again, up to `bytes` in all, while reading what the
// server sends; stops sending once the server has answered or closed. Returns what it sent back.
std::string Flood(int port, const std::string& head, const std::string& filler, std::size_t bytes,
                  std::chrono::milliseconds bound) {
    LoopbackSocket socket(port);
    const int fd = socket.fd();
    // Non-blocking, so a send into a full socket buffer returns at once and the loop can turn to
    // the answer. A blocking send could hang on a server that has stopped reading, and the
    // deadline would never be looked at.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string pending = head;
    std::size_t sent = 0;
    bool sending = true;
    std::string received;
    const auto deadline = Clock::now() + bound;
    char buffer[65536];
    while (Clock::now() < deadline) {
        // POLLOUT is asked for only while there is more to send. An idle socket is nearly always
        // writable, so poll would otherwise return at once, again and again, until the deadline.
        pollfd p{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 100) <= 0) continue;
        // Reading comes before sending, and is tried on a hang-up or an error too, so that an
        // answer already in the socket is collected before the connection is given up.
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                received.append(buffer, static_cast<std::size_t>(got));
                // The first bytes of an answer end the sending, but reading goes on until the
                // server closes or the time is up, so that the rest of the answer is kept too.
                sending = false;
                continue;
            }
            // Zero is the server's orderly close. EAGAIN and EINTR say nothing about the
            // connection, so control goes on to the sending below; another error ends the loop.
            if (got == 0 || (errno != EAGAIN && errno != EINTR)) break;
        }
        if (sending && (p.revents & POLLOUT)) {
            // A send may take only a part, and the rest stays in `pending`. The filler is loaded
            // again only once that is empty, so chunks and header lines reach the server unbroken.
            if (pending.empty()) pending = filler;
            // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
            // would end the whole test program.
            const ssize_t put = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
            // A failed send stops the sending but not the loop, because the server may have
            // answered before it closed and that answer is still to be read.
            if (put < 0 && errno != EAGAIN && errno != EINTR) sending = false;
            if (put > 0) {
                pending.erase(0, static_cast<std::size_t>(put));
                sent += static_cast<std::size_t>(put);
                if (sent >= bytes) sending = false;
            }
        }
    }
    return received;
}

// One oversized request and the refusal it should get. The head goes out once; the filler repeats
// until the bytes offered are used up or the server reacts.
struct Shape {
    const char* name;
    std::string head;
    std::string filler;  // sent after the head, again and again
    int status;
};

class ExporterRequestShapes : public testing::TestWithParam<Shape> {};

// 64 MiB offered in each shape: the exporter answers after at most 16 KiB and does not grow.
TEST_P(ExporterRequestShapes, AreAnsweredAndHeldToTheirBounds) {
    const Shape shape = GetParam();
    omba::test::SilentServer feed;
    std::string address;
    const auto exporter = StartExporter(feed.Url(), address);
    ASSERT_NE(address, "") << exporter->Errors();
    const long before = ResidentKiB(exporter->pid());
    const std::string answer = Flood(omba::test::PortOf(address), shape.head, shape.filler, 64 << 20, 20s);
    EXPECT_EQ(StatusOf(answer), shape.status) << answer.substr(0, 200);
    const long after = ResidentKiB(exporter->pid());
    // 32 * 1024 KiB is 32 MiB, half of what is offered: an exporter that stored the whole flood
    // would go well past it, while ordinary allocations have room.
    EXPECT_LT(after - before, 32 * 1024) << "resident memory grew from " << before << " to " << after << " KiB";
    // And it still serves.
    httplib::Client client(address);
    client.set_read_timeout(10s);
    const auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
}

// 16 KiB is twice the 8,192 bytes a head may have, so a single filler already takes a request line
// or a header past the bound.
const std::string kFiller(16 * 1024, 'a');

// The expected status tells which part is too long: 414 for the request line, 431 for the header
// lines, 413 for the body, whether it comes in chunks, is announced by its length or hangs on a
// GET. In the chunked shape "1000" is hexadecimal, 4,096, and must match the number of characters
// after it. The names become part of the test names, so they may not hold spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ExporterRequestShapes,
    testing::Values(
        Shape{"EndlessRequestLine", "GET /metrics?", kFiller, 414},
        Shape{"EndlessHeader", "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Endless: ", kFiller, 431},
        Shape{"LongHeaderLines", "GET /metrics HTTP/1.1\r\nHost: x\r\n", "X-Long: " + std::string(8000, 'b') + "\r\n", 431},
        Shape{"ManyHeaders", "GET /metrics HTTP/1.1\r\nHost: x\r\n", "X-Many: 1\r\n", 431},
        Shape{"ChunkedBody", "POST /probe HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
              "1000\r\n" + std::string(4096, 'c') + "\r\n", 413},
        Shape{"AnnouncedBody", "POST /probe HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\n", kFiller, 413},
        Shape{"BodyOnAGet", "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", kFiller, 413}),
    [](const testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// Heads up to 8,192 bytes are served; a small body on a page that takes none finds nothing.
TEST(ExporterRequests, ServesHeadsUpToTheirBound) {
    omba::test::SilentServer feed;
    std::string address;
    const auto exporter = StartExporter(feed.Url(), address);
    ASSERT_NE(address, "");
    const std::string start = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Pad: ";
    // The blank line that ends the head takes 4 bytes, so the padding fills what `start` and those
    // 4 leave of 8,192. The check below keeps this true if `start` is edited. Taking off 3
    // instead, as the second case does, makes a head of 8,193 bytes.
    const std::string full = start + std::string(8192 - start.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(full.size(), 8192u);
    const struct {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"head of 8,192 bytes", full, 200},
        {"a byte more", start + std::string(8192 - start.size() - 3, 'p') + "\r\n\r\n", 431},
        {"request line of 8,000 bytes",
         "GET /metrics?" + std::string(8000, 'q') + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200},
        {"request line of 9,000 bytes",
         "GET /metrics?" + std::string(9000, 'q') + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 414},
        {"post with a body", "POST /probe HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nConnection: close\r\n\r\nimei=", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own connection, since each request asks for it to be closed after
        // the answer. That close is also what lets the read to the end finish early instead of
        // lasting the full 10 s.
        LoopbackSocket socket(omba::test::PortOf(address));
        ASSERT_TRUE(socket.Send(c.request));
        EXPECT_EQ(StatusOf(socket.ReadToEnd(10s)), c.status);
    }
}

// Reads one answer whose length is given by Content-Length; empty when none came within bound.
std::string ReadAnswer(const LoopbackSocket& socket, std::chrono::milliseconds bound) {
    std::string received;
    const auto deadline = Clock::now() + bound;
    char buffer[65536];
    for (;;) {
        // The whole text is searched again after each read, because the blank line or the header
        // may arrive split over two of them.
        const std::size_t headEnd = received.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const std::size_t at = received.find("Content-Length: ");
            // A match beyond the end of the head would be text of the body, so it does not count
            // as the length.
            if (at != std::string::npos && at < headEnd) {
                // "Content-Length: " has 16 characters, so the number starts right after it, and
                // stoul stops at the line's end. With headEnd at 96 and a length of 50 the answer
                // is whole at 96 + 4 + 50 = 150 bytes.
                const std::size_t length = std::stoul(received.substr(at + 16));
                if (received.size() >= headEnd + 4 + length) return received;
            }
        }
        // The time left is worked out anew before each wait, so an answer that trickles in cannot
        // stretch the bound. A close or an error before the answer is whole gives an empty string,
        // even when a part was read.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{socket.fd(), POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return "";
        const ssize_t got = recv(socket.fd(), buffer, sizeof buffer, 0);
        if (got <= 0) return "";
        received.append(buffer, static_cast<std::size_t>(got));
    }
}

// A new client connects each time, so the result covers being accepted as well as being answered.
// When no answer comes the status is 0, and a caller that passes no `status` judges by the time
// alone.
double TimeMetrics(const std::string& address, int* status = nullptr) {
    const auto start = Clock::now();
    httplib::Client client(address);
    client.set_read_timeout(20s);
    const auto answer = client.Get("/metrics");
    if (status) *status = answer ? answer->status : 0;
    return SecondsSince(start);
}

// 200 clients that drip their request heads hold no thread that /metrics needs.
TEST(ExporterClients, DrippingClientsDoNotHoldTheMetrics) {
    omba::test::SilentServer feed;
    std::string address;
    const auto exporter = StartExporter(feed.Url(), address);
    ASSERT_NE(address, "");
    std::vector<LoopbackSocket> drippers;
    for (int i = 0; i < 200; ++i) {
        drippers.emplace_back(omba::test::PortOf(address));
        // The head stops in the middle of a header line, so the server has to go on waiting for
        // its end.
        ASSERT_TRUE(drippers.back().Send("GET /metrics HTTP/1.1\r\nX-Drip: "));
    }
    std::atomic<bool> done{false};
    // The thread walks `drippers` while the test measures, so the vector is filled before it
    // starts and left alone until it is joined. Failed sends are ignored, as the exporter may
    // close a dripper meanwhile.
    std::thread drip([&] {
        while (!done) {
            for (LoopbackSocket& socket : drippers) socket.Send("d");
            std::this_thread::sleep_for(200ms);
        }
    });
    int status = 0;
    const double seconds = TimeMetrics(address, &status);
    // The flag has to be set before the join, or the join never returns. The expectations come
    // after it, so that no early return can destroy a running thread, which would end the program.
    done = true;
    drip.join();
    EXPECT_EQ(status, 200);
    EXPECT_LT(seconds, 2.0);
}

// However slowly it drips, a head must be whole within 5 s of its first byte.
TEST(ExporterClients, AHeadThatDripsPastFiveSecondsIsClosed) {
    omba::test::SilentServer feed;
    std::string address;
    const auto exporter = StartExporter(feed.Url(), address);
    ASSERT_NE(address, "");
    LoopbackSocket socket(omba::test::PortOf(address));
    const auto start = Clock::now();
    ASSERT_TRUE(socket.Send("GET /metrics HTTP/1.1\r\nX-Drip: "));
    bool closed = false;
    // A byte every 100 ms keeps the connection from ever looking idle, so a limit on silence alone
    // would not close it. The loop goes on to 9 s to tell a late close from none.
    while (SecondsSince(start) < 9.0 && !closed) {
        socket.Send("d");
        std::this_thread::sleep_for(100ms);
        closed = !socket.StillOpen();
    }
    const double seconds = SecondsSince(start);
    EXPECT_TRUE(closed) << "still open after " << seconds << " s";
    // The lower bound shows that it was the 5 s clock that closed the connection, not a quicker
    // refusal of the unfinished head.
    EXPECT_GT(seconds, 4.5);
    EXPECT_LT(seconds, 7.5);
}

// Kept-alive connections, as Prometheus keeps them, cost no thread while they idle.
TEST(ExporterClients, KeptAliveConnectionsHoldNoWorker) {
    omba::test::SilentServer feed;
    std::string address;
    const auto exporter = StartExporter(feed.Url(), address);
    ASSERT_NE(address, "");
    std::vector<LoopbackSocket> kept;
    for (int i = 0; i < 128; ++i) {
        kept.emplace_back(omba::test::PortOf(address));
        // Without a Connection header an HTTP/1.1 connection stays open after its answer, which is
        // the state this test needs.
        ASSERT_TRUE(kept.back().Send("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    // Each answer is read to its end before the timing starts, so that all the connections are
    // idle by then and none still has a request at work.
    for (const LoopbackSocket& socket : kept) ASSERT_NE(ReadAnswer(socket, 20s), "");
    EXPECT_LT(TimeMetrics(address), 1.0);
    int open = 0;
    for (const LoopbackSocket& socket : kept) open += socket.StillOpen() ? 1 : 0;
    EXPECT_EQ(open, 128);  // kept alive all along
}

// Finds the value of one series, or gives an empty string when it is absent. The newline before
// the name and the space after it keep a longer name from matching. The end is searched from at +
// 1, since the prefix itself begins with a newline: in "\nx 5\n", with series "x", at is 0 and the
// next newline is at 4, so the value has 4 - 0 - 3 = 1 character.
std::string Sample(const std::string& exposition, const std::string& series) {
    const std::string prefix = "\n" + series + " ";
    const std::size_t at = exposition.find(prefix);
    if (at == std::string::npos) return "";
    return exposition.substr(at + prefix.size(), exposition.find('\n', at + 1) - at - prefix.size());
}

// Prometheus tells a scraped server its timeout in this header, in seconds. It is passed as text
// so that a test can send fractions such as "0.3" just as written.
std::string ProbeRequest(const std::string& timeout) {
    return std::string("GET /probe?imei=") + kStation + " HTTP/1.1\r\nHost: x\r\nX-Prometheus-Scrape-Timeout-Seconds: " +
           timeout + "\r\n\r\n";
}

// The condition is tried before the clock is looked at, so one that already holds succeeds even
// with no time left.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// With every worker waiting on a feed that never answers and the queue full, a probe more answers
// at once as busy, and /metrics and / still answer at once.
TEST(ExporterSilentFeed, ThePastTheBoundProbeIsBusyAndTheMetricsAnswer) {
    omba::test::RaiseTestFileLimit();
    omba::test::SilentServer feed;
    std::string address;
    const auto exporter = StartExporter(feed.Url(), address);
    ASSERT_NE(address, "");
    const int port = omba::test::PortOf(address);
    std::vector<LoopbackSocket> waiting;
    // The first 64 of these take the workers and the other 192 wait in the queue, which fills it.
    // With a timeout of 60 s none of them gives up and frees a place while the test runs.
    for (int i = 0; i < 256; ++i) {
        waiting.emplace_back(port);
        ASSERT_TRUE(waiting.back().Send(ProbeRequest("60")));
    }
    // A connection at the feed shows that a worker has taken a probe. The queue cannot be seen
    // from here, hence the fixed pause that follows.
    ASSERT_TRUE(WaitFor([&] { return feed.connections() >= 64; }, 20s)) << feed.connections();
    std::this_thread::sleep_for(500ms);  // the others reach the queue
    EXPECT_EQ(feed.connections(), 64);   // the workers, no more

    LoopbackSocket more(port);
    const auto start = Clock::now();
    ASSERT_TRUE(more.Send(ProbeRequest("60")));
    const std::string answer = ReadAnswer(more, 20s);
    EXPECT_LT(SecondsSince(start), 1.0);
    // Being turned away is still an answer with status 200: the scrape itself succeeds, and the
    // failure is told by the metric.
    EXPECT_EQ(StatusOf(answer), 200);
    EXPECT_NE(answer.find("\nomba_probe_success 0\n"), std::string::npos) << answer;

    int status = 0;
    EXPECT_LT(TimeMetrics(address, &status), 1.0);
    EXPECT_EQ(status, 200);
    httplib::Client client(address);
    client.set_read_timeout(20s);
    const auto start2 = Clock::now();
    const auto index = client.Get("/");
    EXPECT_LT(SecondsSince(start2), 1.0);
    ASSERT_TRUE(index);
    const auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    // Exactly one: the probe beyond the bound was turned away, and none of the 256 before it was.
    EXPECT_EQ(Sample(metrics->body, "omba_exporter_probe_failures_total{reason=\"busy\"}"), "1") << metrics->body;
    EXPECT_NE(exporter->WaitForLine("probe imei=351266000398976 failed (busy)"), "");
    for (const LoopbackSocket& socket : waiting) EXPECT_TRUE(socket.StillOpen());
}

// Under a low limit of open files the connections held leave room for every worker's own
// descriptors: with every place taken, each of 64 probes still reaches the feed.
TEST(ExporterSilentFeed, ALowFileLimitLeavesRoomForTheWorkers) {
    // The 1,100 idle connections and the 64 probes take 1,164 descriptors in this process, besides
    // those it already has.
    ASSERT_GT(omba::test::RaiseTestFileLimit(), 1300u);
    omba::test::SilentServer feed;
    // The shell lowers both limits of open files, then becomes the exporter.
    ServerProcess exporter("/bin/sh",
                           {"-c", "ulimit -n 1024 && exec \"$0\" \"$@\"", OMBA_EXPORTER_PROGRAM, "--listen", "127.0.0.1:0",
                            "--company", "OMBA", "--user", "guest", "--feed", feed.Url()},
                           {{"OMBATELVORAXML_EXPORTER_PASSWORD", ""}});
    const std::string address = exporter.WaitForAddress();
    ASSERT_NE(address, "") << exporter.Errors();
    const int port = omba::test::PortOf(address);
    std::vector<LoopbackSocket> crowd;
    // These are more connections than the exporter's 1,024 descriptors could hold, and they send
    // nothing.
    for (int i = 0; i < 1100; ++i) crowd.emplace_back(port);
    std::vector<LoopbackSocket> probes;
    for (int i = 0; i < 64; ++i) {
        probes.emplace_back(port);
        // With a timeout of 3 s each probe gives up on the silent feed and answers well within the
        // 20 s allowed below.
        ASSERT_TRUE(probes.back().Send(ProbeRequest("3")));
    }
    for (LoopbackSocket& probe : probes) {
        const std::string answer = ReadAnswer(probe, 20s);
        EXPECT_EQ(StatusOf(answer), 200);
        EXPECT_NE(answer.find("\nomba_probe_success 0\n"), std::string::npos) << answer;
    }
    // A success of 0 would look the same if a worker had found no descriptor for its socket. The
    // count at the feed, and the absence of the message for a failed connection, tell the two
    // apart.
    EXPECT_EQ(feed.connections(), 64);
    EXPECT_EQ(exporter.Errors().find("connessione al server non riuscita"), std::string::npos) << exporter.Errors();
}

// Every outcome, busy among them, is on /metrics from the start, at zero.
TEST(ExporterSilentFeed, EveryOutcomeStartsAtZero) {
    omba::test::SilentServer feed;
    std::string address;
    const auto exporter = StartExporter(feed.Url(), address);
    ASSERT_NE(address, "");
    httplib::Client client(address);
    const auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    // Prometheus works out increases from the difference between samples, so a counter that first
    // appears at 1 would hide its first failure. A missing series gives an empty string here and
    // fails as well.
    EXPECT_EQ(Sample(metrics->body, "omba_exporter_probes_total"), "0");
    for (const char* outcome : {"refused", "bad_request", "other_status", "transport", "document", "local", "busy"}) {
        EXPECT_EQ(Sample(metrics->body, std::string("omba_exporter_probe_failures_total{reason=\"") + outcome + "\"}"), "0")
            << outcome;
    }
}

// One load for the deadline test. The timeout is held twice, as the text sent in the header and as
// the number the measured times are compared with.
struct Timeout {
    const char* name;
    const char* header;
    int probes;
    double bound;  // seconds from the request to its answer: the timeout itself
};

class ExporterDeadline : public testing::TestWithParam<Timeout> {};

// Against a feed that never answers, every probe answers before Prometheus' timeout, the wait for a
// worker included.
TEST_P(ExporterDeadline, EveryProbeAnswersWithinTheTimeout) {
    const Timeout timeout = GetParam();
    omba::test::SilentServer feed;
    std::string address;
    const auto exporter = StartExporter(feed.Url(), address);
    ASSERT_NE(address, "");
    const int port = omba::test::PortOf(address);
    std::vector<LoopbackSocket> sockets;
    // All connections are opened before the first request goes out, so the time spent connecting
    // stays out of the measurements.
    for (int i = 0; i < timeout.probes; ++i) sockets.emplace_back(port);
    std::vector<Clock::time_point> sent;
    for (LoopbackSocket& socket : sockets) {
        sent.push_back(Clock::now());
        ASSERT_TRUE(socket.Send(ProbeRequest(timeout.header)));
    }
    // -1 marks a probe still without its answer; the same mark keeps one from being counted twice
    // when more bytes follow.
    std::vector<double> took(sockets.size(), -1);
    std::size_t answered = 0;
    const auto deadline = Clock::now() + 15s;
    std::vector<std::string> received(sockets.size());
    while (answered < sockets.size() && Clock::now() < deadline) {
        std::vector<pollfd> polls;
        // The list is rebuilt in the order of `sockets`, so an index means the same probe in every
        // vector.
        for (const LoopbackSocket& socket : sockets) polls.push_back({socket.fd(), POLLIN, 0});
        if (poll(polls.data(), polls.size(), 100) <= 0) continue;
        // Taken once, right after poll, so that reading many sockets in turn does not add to the
        // times of the later ones.
        const auto now = Clock::now();
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (!(polls[i].revents & POLLIN) || took[i] >= 0) continue;
            char buffer[4096];
            const ssize_t got = recv(sockets[i].fd(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0) continue;
            received[i].append(buffer, static_cast<std::size_t>(got));
            // The name may arrive split over two reads, so it is looked for in all that has come
            // so far.
            if (received[i].find("omba_probe_success") == std::string::npos) continue;
            took[i] = std::chrono::duration<double>(now - sent[i]).count();
            ++answered;
        }
    }
    EXPECT_EQ(answered, sockets.size());
    double latest = 0;
    for (const double t : took) latest = std::max(latest, t);
    // Three seconds for each of 200 probes on 64 workers would need four rounds, 12 s in all. The
    // bound can hold only if the time spent waiting for a worker counts towards the timeout.
    EXPECT_LT(latest, timeout.bound + (omba::test::kSanitized ? 0.5 : 0.0));
    EXPECT_GT(latest, 0.8 * timeout.bound);  // it did wait on the feed
}

INSTANTIATE_TEST_SUITE_P(Timeouts, ExporterDeadline,
                         testing::Values(Timeout{"ThreeSecondsManyProbes", "3", 200, 3.0},
                                         Timeout{"PointThreeSeconds", "0.3", 1, 0.3}),
                         [](const testing::TestParamInfo<Timeout>& info) { return std::string(info.param.name); });

// What the connections that take up every place do: send nothing, or send the start of a request
// line and stop.
enum class Crowd { Idle, Arriving };

class ExporterConnectionLimit : public testing::TestWithParam<Crowd> {};

// With every place taken, a new connection closes the one idle the longest, else the one whose
// request has been arriving the longest, and is served.
TEST_P(ExporterConnectionLimit, ANewConnectionTakesThePlaceOfTheOldest) {
    ASSERT_GT(omba::test::RaiseTestFileLimit(), 1200u);
    omba::test::SilentServer feed;
    std::string address;
    const auto exporter = StartExporter(feed.Url(), address);
    ASSERT_NE(address, "");
    const int port = omba::test::PortOf(address);
    std::vector<LoopbackSocket> crowd;
    for (int i = 0; i < 1024; ++i) {
        crowd.emplace_back(port);
        if (GetParam() == Crowd::Arriving) {
            ASSERT_TRUE(crowd.back().Send("GET /met"));
        }
        if (i == 0) std::this_thread::sleep_for(50ms);  // the first is the oldest by far
    }
    // Every one accepted (the arrival clock of 5 s is still far).
    std::this_thread::sleep_for(omba::test::kSanitized ? 1000ms : 300ms);
    EXPECT_TRUE(crowd[0].StillOpen());
    // This opens a connection beyond the 1,024 held, so another has to give way. Looking at the
    // first and the last of the crowd then shows that it was the oldest, not just any.
    const double seconds = TimeMetrics(address);
    EXPECT_LT(seconds, 2.0);
    EXPECT_TRUE(WaitFor([&] { return !crowd[0].StillOpen(); }, 2s));
    EXPECT_TRUE(crowd[1023].StillOpen());
}

INSTANTIATE_TEST_SUITE_P(Crowds, ExporterConnectionLimit, testing::Values(Crowd::Idle, Crowd::Arriving),
                         [](const testing::TestParamInfo<Crowd>& info) {
                             return std::string(info.param == Crowd::Idle ? "Idle" : "Arriving");
                         });

// A connection whose answer closes it holds no place once answered, even while its client keeps
// it open: 1,024 such clients do not keep a new connection out.
TEST(ExporterConnectionLimit, AnsweredConnectionsLeftOpenMakeRoom) {
    ASSERT_GT(omba::test::RaiseTestFileLimit(), 1200u);
    omba::test::SilentServer feed;
    std::string address;
    const auto exporter = StartExporter(feed.Url(), address);
    ASSERT_NE(address, "");
    const int port = omba::test::PortOf(address);
    std::vector<LoopbackSocket> crowd;
    for (int i = 0; i < 1024; ++i) crowd.emplace_back(port);
    // An HTTP/1.0 connection ends with its answer unless the client asks to keep it. The client
    // sockets stay in `crowd`, unread and never closed from this side.
    for (LoopbackSocket& socket : crowd) ASSERT_TRUE(socket.Send("GET / HTTP/1.0\r\n\r\n"));
    ASSERT_TRUE(WaitFor([&] { return !crowd[1023].StillOpen(); }, 2s));  // answered
    int status = 0;
    EXPECT_LT(TimeMetrics(address, &status), 1.0);
    EXPECT_EQ(status, 200);
}

// SIGTERM stops the exporter within a second, whatever its clients and its feed do.
TEST(ExporterStop, WithADrippingClientAndProbesInFlight) {
    const struct {
        const char* name;
        bool drip;
        int probes;
    } cases[] = {{"dripping client", true, 0}, {"probes in flight", false, 100}, {"both", true, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        omba::test::SilentServer feed;
        std::string address;
        auto exporter = StartExporter(feed.Url(), address);
        ASSERT_NE(address, "");
        const int port = omba::test::PortOf(address);
        std::vector<LoopbackSocket> probes;
        for (int i = 0; i < c.probes; ++i) {
            probes.emplace_back(port);
            ASSERT_TRUE(probes.back().Send(ProbeRequest("30")));
        }
        if (c.probes > 0) {
            // The signal has to find every worker busy, so the test waits for 64 probes to reach
            // the feed; the other 36 have no worker to take them.
            ASSERT_TRUE(WaitFor([&] { return feed.connections() >= 64; }, 20s));
        }
        LoopbackSocket dripper(port);
        std::atomic<bool> done{false};
        std::thread drip;
        if (c.drip) {
            ASSERT_TRUE(dripper.Send("GET /metrics HTTP/1.1\r\n"));
            drip = std::thread([&] {
                while (!done) {
                    dripper.Send("X");
                    std::this_thread::sleep_for(50ms);
                }
            });
        }
        std::this_thread::sleep_for(300ms);
        const auto start = Clock::now();
        // The probes carry a timeout of 30 s, so a stop that waited for them to end would go far
        // past the bound below. The dripper goes on until the stop has been timed.
        const int status = exporter->Stop();
        const double seconds = SecondsSince(start);
        done = true;
        if (drip.joinable()) drip.join();
        EXPECT_EQ(status, 0);
        EXPECT_LT(seconds, 3.0);
        for (const LoopbackSocket& socket : probes) EXPECT_FALSE(socket.StillOpen());
    }
}

using omba::test::StopSignalsBlocked;

// A standard error that nobody reads, full before the exporter starts: it blocks on its
// "listening on" line, and SIGTERM stops it all the same.
TEST(ExporterStop, WithAFullStandardErrorThatNobodyReads) {
    omba::test::SilentServer feed;
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        // Non-blocking while the pipe is filled, so that the last write fails instead of hanging
        // the test. The flag belongs to the open pipe end, which the exporter will share, so it
        // has to be cleared afterwards: left set, the exporter's writes would fail at once rather
        // than block.
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        const std::string chunk(4096, 'x');
        while (write(fds[1], chunk.data(), chunk.size()) > 0) {
        }
        fcntl(fds[1], F_SETFL, 0);
        setenv("OMBATELVORAXML_EXPORTER_PASSWORD", "", 1);
        auto exporter = std::make_unique<omba::test::ServerProcess>(
            OMBA_EXPORTER_PROGRAM,
            std::vector<std::string>{"--listen", "127.0.0.1:0", "--company", "OMBA", "--user", "guest", "--feed",
                                     feed.Url()},
            std::vector<std::pair<std::string, std::string>>{}, fds[1]);
        // Only the test's own write end goes here. The read end stays open until the exit has been
        // seen, because a pipe without a reader makes writes fail instead of block.
        close(fds[1]);
        // Before the stop signals are blocked, a signal would end the process by its default
        // action, and the check for a normal exit would fail.
        ASSERT_TRUE(WaitFor([&] { return StopSignalsBlocked(exporter->pid()); }, 10s));
        std::this_thread::sleep_for(500ms);  // it is stuck on its line by now
        const auto start = Clock::now();
        ASSERT_EQ(kill(exporter->pid(), signal), 0);
        const std::optional<int> status = exporter->WaitExit(5s);
        const double seconds = SecondsSince(start);
        // Closed before the assertions, since a failed ASSERT returns at once and would leave the
        // descriptor open.
        close(fds[0]);
        ASSERT_TRUE(status) << "still running after the signal";
        EXPECT_TRUE(WIFEXITED(*status)) << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_LT(seconds, 3.0);
    }
}

}  // namespace
