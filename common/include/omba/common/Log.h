#pragma once

// The log of the project's servers: one line per event, escaped so that no value can break the
// line or drive a terminal, written by a thread of its own so that a slow or unread standard
// error never holds the caller.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace omba {

// A value made fit for one log line: backslashes doubled, C0 controls (a line feed is "\x0a"), DEL
// and bytes that are not UTF-8 written as \xHH, and C1 controls and the Unicode line and paragraph
// separators as \uHHHH. Other UTF-8 text stays as it is, so that no value can break the line or
// reach the terminal as a control sequence.
std::string EscapeForLog(std::string_view value);

class LogWriter {
public:
    struct Limits {
        std::size_t lines = 1024;                  // lines waiting to be written, at most...
        std::size_t bytes = std::size_t{1} << 20;  // ...and bytes
    };

    // Writes to `fd` (not closed here). `program` opens the note of dropped lines:
    // "PROGRAM: N log lines dropped".
    LogWriter(int fd, std::string program, Limits limits);
    LogWriter(int fd, std::string program) : LogWriter(fd, std::move(program), Limits{}) {}
    // Writes what is still waiting, for at most a second, then leaves it.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues one line (its line feed is added) and returns at once. A line that does not fit in
    // the queue is dropped and counted; the next line written is then the note of how many were.
    void Write(std::string line);

    // The lines dropped so far.
    std::uint64_t dropped() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace omba
