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
                           const std::vector<std::pair<std::string, std::string>>& environment) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);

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
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        throw std::runtime_error("cannot start " + program);
    }
    reader_ = std::thread([this, fd = pipeFds[0]] { ReadErrors(fd); });
}

ServerProcess::~ServerProcess() {
    Stop();
    reader_.join();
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

std::string ServerProcess::Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

int ServerProcess::Stop() {
    if (ended_) return status_;
    kill(pid_, SIGTERM);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 500 && (done = waitpid(pid_, &status, WNOHANG)) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

}  // namespace omba::test
