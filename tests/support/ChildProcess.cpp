/*
 * Starts a program with its input and output on /dev/null, then lets the caller wait for its exit
 * or read its standard error line by line, each within a time bound. The constructor either makes
 * a pipe, whose read end the object keeps, or uses the caller's descriptor, in which case there is
 * nothing to read. WaitExit records that the child was reaped, and the destructor relies on that
 * record to decide whether to kill and reap it.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace omba::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments, int errFd) {
    int pipeFds[2] = {-1, -1};
    if (errFd < 0) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        errFd = pipeFds[1];
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The duplicate on descriptor 2 does not inherit O_CLOEXEC, so it survives the exec while both
    // original pipe ends close in the child.
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv holds pointers into argStrings, which must therefore be complete before this loop and
    // outlive the spawn.
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this end, reading would never reach the end of the child's output. A
    // descriptor given by the caller stays open.
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    err_ = pipeFds[0];
    // The destructor does not run when a constructor throws, so the read end is closed here.
    if (rc != 0) {
        if (err_ >= 0) close(err_);
        throw std::runtime_error("cannot start " + program);
    }
}

ChildProcess::~ChildProcess() {
    // A reaped pid may already belong to another process, so it must not be signalled.
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) close(err_);
}

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            return status;
        }
        // Tested after waitpid, so even a bound of zero looks at the child once.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::optional<std::string> ChildProcess::ReadErrLine(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // One read may bring several lines: after "a\nb\nc" this call returns "a", the next
        // returns "b" without reading, and "c" waits for its line break.
        const std::size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (err_ < 0 || left.count() <= 0) return std::nullopt;
        pollfd p{err_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t got = read(err_, buffer, sizeof buffer);
        if (got <= 0) return std::nullopt;
        buffered_.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace omba::test
