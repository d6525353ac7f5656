#pragma once

#include "ExporterMetrics.h"
#include "ProbePool.h"
#include "StationList.h"
#include "omba/http/Server.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>

namespace omba::exporter {

// What every probe sends to the feed. Read once at start and never changed afterwards, so that
// the serving threads only ever read it.
struct FeedAccess {
    std::string feedBaseAddress;
    std::string company;
    std::string user;
    std::string password;
};

// The bounds of the probe pool: its workers, and the probes admitted, running or waiting.
inline constexpr std::size_t kProbeWorkers = 64;
inline constexpr std::size_t kProbesAdmitted = 256;

// The exporter's pages: /probe, /metrics and /; anything else is 404. Probes run on a bounded pool
// of workers; /metrics and / are answered at once, on the server's own threads.
class ProbeService {
public:
    using Clock = std::chrono::steady_clock;

    ProbeService(FeedAccess access, std::ostream& log);

    // Takes one whole request from the HTTP front.
    void Handle(http::Request&& request, http::Respond respond);

    // One probe of a station: its text exposition, ready by `deadline` (the feed exchange is cut
    // before it), or at once when `stop` is requested. Counts it in /metrics and logs a failure.
    std::string Probe(const std::string& imei, Clock::time_point deadline, std::stop_token stop);

    // Before serving: a probe of a station not in `stations` gets 403 and asks the feed nothing.
    void ProbeOnly(StationList stations) { stations_ = std::move(stations); }

    // Cuts the running probes and drops the waiting ones, without waiting.
    void RequestStop();
    // The same, and waits for the workers.
    void Stop();

private:
    void ServeProbe(const http::Request& request, const http::Respond& respond);
    std::string Busy(const std::string& imei, Clock::time_point firstByte, const std::string& why);
    void LogFailure(const std::string& imei, const char* outcome, const std::string& warning);

    const FeedAccess access_;
    const std::string digest_;  // kept out of the log, whatever a server echoes back
    std::ostream& log_;
    std::mutex logMutex_;
    ExporterMetrics metrics_;
    ProbePool pool_;
    std::optional<StationList> stations_;
};

}  // namespace omba::exporter
