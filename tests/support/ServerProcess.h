#pragma once

// A program running beside a test, such as a server: started with extra environment variables
// (which replace inherited ones of the same name), its standard error collected as it comes, and
// ended (SIGTERM, then SIGKILL after a few seconds) when the object goes.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace omba::test {

class ServerProcess {
public:
    ServerProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Waits, at most `limit`, for a line of standard error that holds `text`, and returns that
    // line; empty when none came in time or the program ended first.
    std::string WaitForLine(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));

    // The first "http://HOST:PORT" of the line that holds "listening on", once it is there.
    std::string WaitForAddress();

    // Standard error so far.
    std::string Errors() const;

    // Sends SIGTERM and returns the exit status (128 + signal when killed).
    int Stop();

    pid_t pid() const { return pid_; }

private:
    void ReadErrors(int fd);

    pid_t pid_ = -1;
    int status_ = -1;
    bool ended_ = false;
    mutable std::mutex mutex_;
    std::condition_variable grew_;
    std::string errors_;
    bool closed_ = false;
    std::thread reader_;
};

}  // namespace omba::test
