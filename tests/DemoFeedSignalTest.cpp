// SIGTERM and SIGINT stop the demo feed whenever they come, also right after it starts and while
// its standard error is full.

#include "support/ServerProcess.h"
#include "support/SignalMask.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

enum class When {
    kAtOnce,          // right after the start, with a short delay that grows from run to run
    kSignalsBlocked,  // as soon as the program has blocked the stop signals: its first step
};

enum class StandardError {
    kRead,            // read by the test all along
    kFullThenRead,    // a full pipe, read only after the signal
    kFullForever,     // a full pipe, never read while the program runs
};

struct Start {
    const char* name;
    int signal;
    When when;
    StandardError err;
    int runs;
};

using omba::test::StopSignalsBlocked;

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fd, O_CLOEXEC), 0); }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    void Fill() {
        fcntl(fd[1], F_SETFL, O_NONBLOCK);
        const std::string chunk(4096, 'x');
        while (write(fd[1], chunk.data(), chunk.size()) > 0) {
        }
        fcntl(fd[1], F_SETFL, 0);  // the program's writes block, as on a terminal nobody reads
    }
    void CloseWrite() {
        close(fd[1]);
        fd[1] = -1;
    }
    // Reads until every writer has closed, within bound; keeps what was read.
    void Drain(std::chrono::milliseconds bound) {
        fcntl(fd[0], F_SETFL, O_NONBLOCK);
        const auto deadline = std::chrono::steady_clock::now() + bound;
        char buffer[65536];
        while (std::chrono::steady_clock::now() < deadline) {
            const ssize_t got = read(fd[0], buffer, sizeof buffer);
            if (got == 0) return;
            if (got > 0) read_.append(buffer, static_cast<std::size_t>(got));
            if (got < 0) std::this_thread::sleep_for(1ms);
        }
    }
    std::string read_;
};

class DemoFeedSignals : public testing::TestWithParam<Start> {};

TEST_P(DemoFeedSignals, StopPromptlyWithStatusZero) {
    const Start start = GetParam();
    for (int run = 0; run < start.runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Pipe err;
        if (start.err != StandardError::kRead) err.Fill();
        omba::test::ServerProcess feed(OMBA_DEMO_FEED_PROGRAM, {"--listen", "127.0.0.1:0"}, {}, err.fd[1]);
        err.CloseWrite();
        std::thread reader;
        if (start.err == StandardError::kRead) reader = std::thread([&err] { err.Drain(30s); });

        if (start.when == When::kAtOnce) {
            std::this_thread::sleep_for(std::chrono::microseconds(500 * (run % 10)));
        } else {
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!StopSignalsBlocked(feed.pid()) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_EQ(kill(feed.pid(), start.signal), 0);
        if (start.err == StandardError::kFullThenRead) reader = std::thread([&err] { err.Drain(30s); });

        const std::optional<int> status = feed.WaitExit(15s);
        if (!status) kill(feed.pid(), SIGKILL);  // so that the reader below ends
        if (start.err == StandardError::kFullForever) reader = std::thread([&err] { err.Drain(30s); });
        reader.join();
        ASSERT_TRUE(status) << "still running after the signal";
        // A signal that comes while the program is still being loaded, before any of it runs,
        // ends it the way it ends any program; from its first step on, it stops with status 0.
        const bool killedWhileLoading = start.when == When::kAtOnce && WIFSIGNALED(*status) &&
                                        WTERMSIG(*status) == start.signal;
        if (killedWhileLoading) continue;
        ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        // Stopped by its own way out, not by the last resort for a standard error nobody reads.
        if (start.err != StandardError::kFullForever) {
            const std::string& text = err.read_;
            EXPECT_TRUE(text.ends_with("ombatelvoraxml-demo-feed: stopped\n"))
                << text.substr(text.size() - std::min<std::size_t>(text.size(), 200));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, DemoFeedSignals,
    testing::Values(Start{"TermAtOnce", SIGTERM, When::kAtOnce, StandardError::kRead, 12},
                    Start{"IntAtOnce", SIGINT, When::kAtOnce, StandardError::kRead, 12},
                    Start{"TermBlockedStderr", SIGTERM, When::kSignalsBlocked, StandardError::kFullThenRead, 8},
                    Start{"IntBlockedStderr", SIGINT, When::kSignalsBlocked, StandardError::kFullThenRead, 8},
                    Start{"TermFirstStep", SIGTERM, When::kSignalsBlocked, StandardError::kRead, 4},
                    Start{"TermAtOnceBlockedStderr", SIGTERM, When::kAtOnce, StandardError::kFullThenRead, 4},
                    Start{"TermStderrNeverRead", SIGTERM, When::kSignalsBlocked, StandardError::kFullForever, 2}),
    [](const testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

}  // namespace
