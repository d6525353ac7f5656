#pragma once

// A program running beside a test, with its standard error in a pipe that the test reads (or on a
// descriptor the test gives). It is killed and reaped when the object goes.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace omba::test {

class ChildProcess {
public:
    // errFd: the descriptor that becomes the child's standard error; -1 makes a pipe for ReadErrLine.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments, int errFd = -1);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t Pid() const { return pid_; }

    // The wait status once the child has ended, or nothing if it still runs after bound.
    std::optional<int> WaitExit(std::chrono::milliseconds bound);

    // The next line of standard error, without its line break; nothing at its end or after bound.
    std::optional<std::string> ReadErrLine(std::chrono::milliseconds bound);

private:
    pid_t pid_ = -1;
    int err_ = -1;
    bool reaped_ = false;
    std::string buffered_;
};

}  // namespace omba::test
