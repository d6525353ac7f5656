#pragma once

// The demo feed's HTTP server: cpp-httplib's request parsing, routing and answers, with its
// connections held by a HeadGate until their request has arrived whole. Slow or idle clients
// therefore never hold the few worker threads that answer.

#include "Connection.h"
#include "HeadGate.h"

#include <httplib.h>

#include <cstddef>
#include <string>

namespace omba::demo {

struct ServerLimits {
    std::size_t connections = 4096;           // held at once while their request arrives
    std::size_t workers = 16;                 // threads that answer whole requests
    Clock::duration requestArrival = std::chrono::seconds(5);  // from accept or the last answer
    Clock::duration writeTimeout = std::chrono::seconds(5);    // for each write of an answer
    unsigned requestsPerConnection = 100;     // then the connection is closed
};

class GatedServer : public httplib::Server {
public:
    explicit GatedServer(const ServerLimits& limits);
    ~GatedServer() override;

    // Binds the listening socket; port 0 takes a free one. The port taken, or -1.
    int Bind(const std::string& host, int port);

    // Closes the listening socket, from any thread: listen_after_bind returns, or returns at once
    // if it has not started yet.
    void Shutdown();

private:
    bool process_and_close_socket(socket_t sock) override;
    void Serve(Connection&& connection);

    const ServerLimits limits_;
    httplib::ThreadPool workers_;
    HeadGate gate_;
};

}  // namespace omba::demo
