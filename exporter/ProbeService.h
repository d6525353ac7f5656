#pragma once

#include "ExporterMetrics.h"

#include <httplib.h>

#include <chrono>
#include <ostream>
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

// The exporter's pages on a cpp-httplib server: /probe, /metrics and /. Anything else is 404.
// Probes run on the server's workers in parallel; the feed client takes calls from several
// threads at once.
class ProbeService {
public:
    ProbeService(FeedAccess access, std::ostream& log);

    void Install(httplib::Server& server);

    // One probe of a station within the time given: its text exposition. Counts it in /metrics
    // and logs a failure.
    std::string Probe(const std::string& imei, std::chrono::milliseconds budget);

private:
    void LogFailure(const std::string& imei, const char* outcome, const std::string& warning);

    const FeedAccess access_;
    const std::string digest_;  // kept out of the log, whatever a server echoes back
    std::ostream& log_;
    std::mutex logMutex_;
    ExporterMetrics metrics_;
};

// Bounds on what a client can hold of the server: read and write timeouts, keep-alive limits,
// the request size and the worker count.
void BoundServer(httplib::Server& server);

// Binds the server as cpp-httplib does (port 0: any free port) and gives its listening socket a
// deeper queue than cpp-httplib's 5, so that a burst of new connections waits for a worker
// instead of having its SYNs dropped (each drop costs the client a one-second retransmit).
// Returns the port, or -1.
int BindWithDeepQueue(httplib::Server& server, const std::string& host, int port);

}  // namespace omba::exporter
