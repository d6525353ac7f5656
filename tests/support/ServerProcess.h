#pragma once

// A program running beside a test, such as a server: the one way the tests start a program and
// wait for its lines. It is started with extra environment variables (which replace inherited
// ones of the same name) and no signal blocked; its standard error is collected as it comes, or
// goes to a descriptor the test gives; it is ended (SIGTERM, then SIGKILL after a few seconds)
// when the object goes.

#include <chrono>
#include <condition_variable>
#include <optional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace omba::test {

class ServerProcess {
public:
    // errFd: the descriptor that becomes the program's standard error (the caller keeps and closes
    // it); -1 collects it here.
    ServerProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::pair<std::string, std::string>>& environment = {}, int errFd = -1);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Waits, at most `limit`, for a line of standard error that holds `text`, and returns that
    // line; empty when none came in time or the program ended first.
    std::string WaitForLine(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));

    // The first "http://HOST:PORT" of the line that holds "listening on", once it is there.
    std::string WaitForAddress();

    // The next line of standard error not yet read this way (the lines in order), without its line
    // break; nothing at its end or when none came within `bound`.
    std::optional<std::string> ReadErrLine(std::chrono::milliseconds bound);

    // Standard error so far.
    std::string Errors() const;
    // Standard error whole, once the program has closed it (at its end), waiting at most `bound`.
    std::string ErrorsToTheEnd(std::chrono::milliseconds bound);

    // The wait status (as waitpid gives it) once the program has ended, or nothing if it still
    // runs after `bound`.
    std::optional<int> WaitExit(std::chrono::milliseconds bound);

    // Sends SIGTERM and returns the exit status (128 + signal when killed).
    int Stop();

    pid_t pid() const { return pid_; }

private:
    void ReadErrors(int fd);

    void Reaped(int status);

    pid_t pid_ = -1;
    int status_ = -1;
    int rawStatus_ = 0;
    bool ended_ = false;
    mutable std::mutex mutex_;
    std::condition_variable grew_;
    std::string errors_;
    std::size_t lineRead_ = 0;  // where ReadErrLine goes on
    bool closed_ = false;
    std::thread reader_;
};

}  // namespace omba::test
