#pragma once

#include "ExporterMetrics.h"
#include "ProbeMetrics.h"
#include "omba/common/Log.h"
#include "omba/feed/AnswerBudget.h"
#include "omba/feed/GetCurrentValues.h"

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>

namespace omba::exporter {

// The bytes of feed answers that the probes in flight may hold together, unless told otherwise.
inline constexpr std::size_t kDefaultAnswerBytesInFlight = std::size_t{1} << 30;

// What every probe sends to the feed. Settled once at start and never changed afterwards, so that
// the serving threads only ever read it. It holds the digest, never the password.
struct FeedAccess {
    std::string feedBaseAddress;
    Credentials credentials;
    std::size_t answerBytesInFlight = kDefaultAnswerBytesInFlight;
};

// One probe's page and its outcome's label.
struct ProbeResult {
    std::string page;
    const char* outcome = "";
};

// The exporter's pages on a cpp-httplib server: /probe, /metrics and /. Anything else is 404.
// Probes run on the server's workers in parallel; the feed client takes calls from several
// threads at once.
class ProbeService {
public:
    ProbeService(FeedAccess access, LogWriter& log);

    void Install(httplib::Server& server);

    // One probe of a station, cut at the deadline or when `stop` fires: its text exposition, the
    // feed query, reading and rendering included, with omba_probe_duration_seconds measured last.
    // Counts it in /metrics and logs a failure. Each calling thread keeps its own connection to
    // the feed alive from one probe to the next.
    ProbeResult Probe(const std::string& imei, std::chrono::steady_clock::time_point deadline, std::stop_token stop);

    // The same probe as a page to send a piece at a time, so that the page is never held whole
    // beside the answer: it holds the answer until it is dropped, counts the probe in /metrics
    // when its last piece is written.
    std::unique_ptr<ProbePage> StartProbe(const std::string& imei, std::chrono::steady_clock::time_point deadline,
                                          std::stop_token stop);

    // The page of /metrics.
    std::string RenderMetrics() const;

    // Writes one log line, whose values the caller has escaped, with the digest masked in upper
    // or lower case.
    void Log(const std::string& line);

private:
    void LogFailure(const std::string& imei, const char* outcome, const std::string& warning);

    const FeedAccess access_;
    LogWriter& log_;
    AnswerBudget budget_;
    ExporterMetrics metrics_;
};

// `text` with every occurrence of `digest` (its letters in either case) written "***".
std::string MaskDigest(std::string text, const std::string& digest);

// Bounds on what a client can hold of the server: read and write timeouts, keep-alive limits,
// the request size and the worker count.
void BoundServer(httplib::Server& server);

// Binds the server as cpp-httplib does (port 0: any free port) and gives its listening socket a
// deeper queue than cpp-httplib's 5, so that a burst of new connections waits for a worker
// instead of having its SYNs dropped (each drop costs the client a one-second retransmit).
// Returns the port, or -1.
int BindWithDeepQueue(httplib::Server& server, const std::string& host, int port);

}  // namespace omba::exporter
