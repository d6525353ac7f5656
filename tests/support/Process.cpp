/*
 * Runs a program to its end, feeding it the input and collecting its standard output and standard
 * error, and returns both with an exit code. One poll loop serves all three pipes at once, because
 * a child blocked on a full output pipe would stop taking input, and the other way round. The
 * parent closes its copies of the child's ends right after the spawn, since the loop finishes by
 * seeing the end of both outputs. Only then is the child reaped.
 */
#include "support/Process.h"
#include "support/Sanitizers.h"
#include "support/SpawnVectors.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>


namespace omba::test {
namespace {

// Closing an end sets it to -1, so the early closes in RunProcess and the destructor's own never
// close a descriptor twice, and an exception leaves none open.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() {
        if (fd[0] >= 0) close(fd[0]);
        fd[0] = -1;
    }
    void CloseWrite() {
        if (fd[1] >= 0) close(fd[1]);
        fd[1] = -1;
    }
};

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input,
                         const std::vector<std::pair<std::string, std::string>>& environment,
                         const Redirections& redirections) {
    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, redirections.input >= 0 ? redirections.input : in.fd[0], 0);
    // With the output redirected, the out pipe has no writer once the parent closes its end, so
    // its reader ends at once and result.out stays empty.
    posix_spawn_file_actions_adddup2(&actions, redirections.output >= 0 ? redirections.output : out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);

    std::vector<std::string> envStrings = ChildEnvironment(environment);
    std::vector<char*> envp = NullTerminated(envStrings);

    std::vector<std::string> argStrings = ArgumentList(program, arguments);
    std::vector<char*> argv = NullTerminated(argStrings);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    in.CloseRead();
    out.CloseWrite();
    err.CloseWrite();

    // A child may exit without reading its input; the write must then fail with an error instead
    // of killing the test process. The setting holds for the whole process from here on.
    signal(SIGPIPE, SIG_IGN);
    // Closing the write end is what gives the child an end of input.
    if (input.empty() || redirections.input >= 0) in.CloseWrite();
    ProcessResult result;
    struct Reader {
        int fd;
        std::string* sink;
    };
    std::vector<Reader> readers = {{out.fd[0], &result.out}, {err.fd[0], &result.err}};
    std::size_t written = 0;
    while (!readers.empty() || in.fd[1] >= 0) {
        std::vector<pollfd> polls;
        for (const Reader& reader : readers) polls.push_back({reader.fd, POLLIN, 0});
        // The input goes last, so that polls[i] still matches readers[i] below.
        if (in.fd[1] >= 0) polls.push_back({in.fd[1], POLLOUT, 0});
        // A hung child fails its test, not the run.
        if (poll(polls.data(), polls.size(), kSanitized ? 45000 : 20000) <= 0) break;
        // Any event counts, not just POLLOUT: when the child has closed its input, poll reports an
        // error, the write fails and the end is closed.
        if (in.fd[1] >= 0 && polls.back().revents != 0) {
            const ssize_t put = write(in.fd[1], input.data() + written, input.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            if (put <= 0 || written == input.size()) in.CloseWrite();
        }
        std::vector<Reader> stillOpen;
        for (std::size_t i = 0; i < readers.size(); ++i) {
            // A hang-up without data also gets past this test; the read then returns 0 and the
            // reader is dropped.
            if (polls[i].revents == 0) {
                stillOpen.push_back(readers[i]);
                continue;
            }
            char buffer[65536];
            const ssize_t got = read(readers[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                readers[i].sink->append(buffer, static_cast<std::size_t>(got));
                stillOpen.push_back(readers[i]);
            }
        }
        readers = std::move(stillOpen);
    }
    // Readers are left only when poll timed out or failed, and without the kill waitpid could wait
    // forever on a hung child.
    if (!readers.empty()) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gets 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace omba::test
