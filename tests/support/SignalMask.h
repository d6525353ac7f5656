#pragma once

#include <csignal>
#include <fstream>
#include <string>
#include <sys/types.h>

namespace omba::test {

// Whether the program's main thread has SIGINT and SIGTERM blocked (visible in /proc): a server
// that takes them on a thread of its own blocks them before it does anything else.
inline bool StopSignalsBlocked(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            const unsigned long long wanted = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
            return (mask & wanted) == wanted;
        }
    }
    return false;
}

}  // namespace omba::test
