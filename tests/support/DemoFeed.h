#pragma once

// The demo feed program, started on a free loopback port for a test.

#include "support/ListeningLine.h"
#include "support/ServerProcess.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace omba::test {

struct RunningDemoFeed {
    std::unique_ptr<ServerProcess> process;
    int port = 0;
};

// Starts the program at path and waits (bounded) for its "listening on" line, its first line.
inline RunningDemoFeed StartDemoFeed(const std::string& path) {
    RunningDemoFeed feed;
    feed.process = std::make_unique<ServerProcess>(path, std::vector<std::string>{"--listen", "127.0.0.1:0"});
    const std::optional<std::string> line = feed.process->ReadErrLine(std::chrono::seconds(10));
    const std::optional<std::string> address = line ? ListeningAddress(*line) : std::nullopt;
    if (!address) throw std::runtime_error("the demo feed did not start");
    feed.port = PortOf(*address);
    return feed;
}

}  // namespace omba::test
