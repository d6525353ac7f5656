#pragma once

#include "ExporterMetrics.h"
#include "ProbeMetrics.h"
#include "ProbePool.h"
#include "StationList.h"
#include "omba/common/Log.h"
#include "omba/feed/AnswerBudget.h"
#include "omba/feed/Query.h"
#include "omba/http/Server.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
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

// The bounds of the probe pool: its workers, and the probes admitted, running or waiting.
inline constexpr std::size_t kProbeWorkers = 64;
inline constexpr std::size_t kProbesAdmitted = 256;

// One probe's page and its outcome.
struct ProbeResult {
    std::string page;
    Outcome outcome = Outcome::Success;
};

// The exporter's pages: /probe, /metrics and /; anything else is 404. Probes run on a bounded pool
// of workers; /metrics and / are answered at once, on the server's own threads.
class ProbeService {
public:
    using Clock = std::chrono::steady_clock;

    ProbeService(FeedAccess access, LogWriter& log);

    // Takes one whole request from the HTTP front.
    void Handle(http::Request&& request, http::Respond respond);

    // One probe of a station, cut at the deadline or when `stop` fires: its text exposition, the
    // feed query, reading and rendering included, with omba_probe_duration_seconds measured last.
    // Counts it in /metrics and logs a failure. Each calling thread keeps its own connection to
    // the feed alive from one probe to the next. Nothing (an empty page) when `stop` fired.
    ProbeResult Probe(const std::string& imei, Clock::time_point deadline, std::stop_token stop);

    // The same probe as a page to send a piece at a time, so that the page is never held whole
    // beside the answer: it holds the answer until it is dropped, counts the probe in /metrics
    // when its last piece is written. Nothing when `stop` fired.
    std::unique_ptr<ProbePage> StartProbe(const std::string& imei, Clock::time_point deadline, std::stop_token stop);

    // The page of /metrics.
    std::string RenderMetrics() const;

    // Writes one log line, whose values the caller has escaped, with the digest masked in upper
    // or lower case.
    void Log(const std::string& line);

    // Before serving: a probe of a station not in `stations` gets 403 and asks the feed nothing.
    void ProbeOnly(StationList stations) { stations_ = std::move(stations); }

    // Cuts the running probes and drops the waiting ones, without waiting.
    void RequestStop();
    // The same, and waits for the workers.
    void Stop();

private:
    void ServeProbe(const http::Request& request, const http::Respond& respond);
    std::string Busy(const std::string& imei, Clock::time_point firstByte, const std::string& why);
    void LogFailure(const std::string& imei, Outcome outcome, const std::string& warning);

    const FeedAccess access_;
    LogWriter& log_;
    AnswerBudget budget_;
    ExporterMetrics metrics_;
    ProbePool pool_;
    std::optional<StationList> stations_;
};

// `text` with every occurrence of `digest` (its letters in either case) written "***".
std::string MaskDigest(std::string text, const std::string& digest);

}  // namespace omba::exporter
