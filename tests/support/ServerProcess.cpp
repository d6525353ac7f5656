/*
 * Starts a child program and gathers its standard error for tests to wait on. With no descriptor
 * given, the constructor makes a pipe and a reader thread appends what arrives to a shared buffer;
 * the mutex guards that buffer and the closed flag, and the condition variable wakes waiters when
 * either changes. The exit status takes a separate path: WaitExit or Stop collects it once with
 * waitpid, and Reaped keeps it for later calls.
 */
#include "support/ServerProcess.h"
#include "support/SpawnVectors.h"
#include "support/ListeningLine.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>


namespace omba::test {

ServerProcess::ServerProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<std::pair<std::string, std::string>>& environment, int errFd) {
    int pipeFds[2] = {-1, -1};
    if (errFd < 0) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        errFd = pipeFds[1];
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Descriptor 2 made by dup2 survives exec, while the pipe's own two descriptors are
    // close-on-exec and vanish in the child.
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);

    // The pointer vectors refer into these string vectors, so both must live until posix_spawn
    // returns.
    std::vector<std::string> envStrings = ChildEnvironment(environment);
    std::vector<char*> envp = NullTerminated(envStrings);
    std::vector<std::string> argStrings = ArgumentList(program, arguments);
    std::vector<char*> argv = NullTerminated(argStrings);

    // The child starts with no signal blocked, whatever this thread blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the reader would never see end of file after the
    // child exits.
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    if (rc != 0) {
        if (pipeFds[0] >= 0) close(pipeFds[0]);
        throw std::runtime_error("cannot start " + program);
    }
    if (pipeFds[0] >= 0) {
        reader_ = std::thread([this, fd = pipeFds[0]] { ReadErrors(fd); });
    } else {
        // With no reader, nothing will ever arrive, so waits on standard error return at once.
        closed_ = true;
    }
}

ServerProcess::~ServerProcess() {
    Stop();
    // Joined after Stop, because the reader runs until the pipe's write end is closed.
    if (reader_.joinable()) reader_.join();
}

void ServerProcess::ReadErrors(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        std::lock_guard lock(mutex_);
        errors_.append(buffer, static_cast<std::size_t>(got));
        grew_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    closed_ = true;
    grew_.notify_all();
}

std::string ServerProcess::WaitForLine(const std::string& text, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    std::string line;
    const auto found = [&] {
        // Scans from the beginning each time, so a line that came before the call also matches; an
        // unfinished last line does not count.
        for (std::size_t start = 0; start < errors_.size();) {
            const std::size_t end = errors_.find('\n', start);
            if (end == std::string::npos) break;
            if (errors_.substr(start, end - start).find(text) != std::string::npos) {
                line = errors_.substr(start, end - start);
                return true;
            }
            start = end + 1;
        }
        return closed_;
    };
    grew_.wait_for(lock, limit, found);
    return line;
}

std::string ServerProcess::WaitForAddress() {
    return ListeningAddress(WaitForLine("listening on ")).value_or("");
}

std::optional<std::string> ServerProcess::ReadErrLine(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    const auto complete = [&] { return errors_.find('\n', lineRead_) != std::string::npos || closed_; };
    grew_.wait_for(lock, bound, complete);
    // Searched again because the wait also ends on timeout or closing. With "a\nb\n" and lineRead_
    // 0, end is 1, "a" is returned and lineRead_ becomes 2.
    const std::size_t end = errors_.find('\n', lineRead_);
    if (end == std::string::npos) return std::nullopt;
    std::string line = errors_.substr(lineRead_, end - lineRead_);
    lineRead_ = end + 1;
    return line;
}

std::optional<int> ServerProcess::WaitExit(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!ended_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            Reaped(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return rawStatus_;
}

void ServerProcess::Reaped(int status) {
    ended_ = true;
    rawStatus_ = status;
    // Exit code 3 stays 3; death by SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ServerProcess::Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

std::string ServerProcess::ErrorsToTheEnd(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    grew_.wait_for(lock, bound, [this] { return closed_; });
    return errors_;
}

int ServerProcess::Stop() {
    // A reaped pid may be reused by the system, so it must not be signalled again.
    if (ended_) return status_;
    kill(pid_, SIGTERM);
    int status = 0;
    pid_t done = 0;
    // Polls up to 500 times, 10 ms apart: about 5 seconds before SIGKILL.
    for (int i = 0; i < 500 && (done = waitpid(pid_, &status, WNOHANG)) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    Reaped(status);
    return status_;
}

}  // namespace omba::test
