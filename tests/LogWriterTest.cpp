// The log writer: a queue of bounded lines and bytes in front of a descriptor that may not drain,
// and the note of the lines it dropped.

#include "omba/common/Log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        close(read);
        close(write);
    }
    // Fills the pipe to the brim, so that the next write blocks.
    void Fill() const {
        fcntl(write, F_SETFL, O_NONBLOCK);
        const std::string block(4096, '.');
        while (::write(write, block.data(), block.size()) > 0) {
        }
        fcntl(write, F_SETFL, 0);
    }
    // What arrives within `bound` once nothing more comes for a while.
    std::string Drain(std::chrono::milliseconds quiet) const {
        std::string text;
        char buffer[65536];
        for (pollfd p{read, POLLIN, 0}; poll(&p, 1, static_cast<int>(quiet.count())) > 0;) {
            const ssize_t got = ::read(read, buffer, sizeof buffer);
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }
};

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(LogWriter, DropsWhatDoesNotFitAndSaysHowManyLinesBeforeTheNextOne) {
    const struct {
        const char* name;
        omba::LogWriter::Limits limits;
    } cases[] = {
        {"bounded by lines", {3, 1 << 20}},
        {"bounded by bytes", {1024, 3 * 8}},  // "line NN\n" is 8 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        pipe.Fill();
        omba::LogWriter log(pipe.write, "test", c.limits);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 10; i < 30; ++i) log.Write("line " + std::to_string(i));
        // Never a wait for the descriptor.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        const std::uint64_t dropped = log.dropped();
        EXPECT_GE(dropped, 10u);

        std::string text = pipe.Drain(std::chrono::milliseconds(300));
        text.erase(0, text.find_first_not_of('.'));
        log.Write("after");
        text += pipe.Drain(std::chrono::milliseconds(300));
        // The lines kept, in order; before the first line kept after a drop, and before "after",
        // the note of how many were dropped since the last note.
        // Each line kept is the next one expected: a gap is allowed only where a note covers it.
        int expected = 10;
        std::uint64_t noted = 0;
        for (const std::string& line : LinesOf(text)) {
            if (line.rfind("test: ", 0) == 0) {
                const int count = std::stoi(line.substr(6));
                EXPECT_EQ(line, "test: " + std::to_string(count) + " log lines dropped");
                noted += static_cast<std::uint64_t>(count);
                expected += count;
            } else if (line == "after") {
                EXPECT_EQ(expected, 30) << text;
            } else {
                EXPECT_EQ(line, "line " + std::to_string(expected++)) << text;
            }
        }
        EXPECT_EQ(noted, dropped) << text;
        EXPECT_EQ(text.substr(text.size() - 6), "after\n");
    }
}

// A descriptor that never drains does not hold the program's end for long.
TEST(LogWriter, LeavesAStuckDescriptorWithinASecond) {
    Pipe pipe;
    pipe.Fill();
    const auto start = std::chrono::steady_clock::now();
    {
        omba::LogWriter log(pipe.write, "test");
        log.Write("never read");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    pipe.Drain(std::chrono::milliseconds(100));  // the writer's thread ends once it can write
    // The descriptor stays the thread's own, as standard error does in a program: never closed under it.
    pipe.write = -1;
}

}  // namespace
