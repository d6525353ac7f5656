#include "omba/common/Log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace omba {

// Shared with the writing thread, which may outlive the writer when its descriptor never drains.
struct LogWriter::State {
    State(int fd, std::string program, Limits limits) : fd(fd), program(std::move(program)), limits(limits) {}

    const int fd;
    const std::string program;
    const Limits limits;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> lines;
    std::size_t bytes = 0;
    std::uint64_t unreported = 0;  // dropped since the last note
    bool stopping = false;
    bool finished = false;
    std::atomic<std::uint64_t> dropped{0};

    std::string Note() const {
        return program + ": " + std::to_string(unreported) + " log lines dropped\n";
    }

    // Takes the lines waiting, then the note of the lines dropped after them; called with the
    // lock held. (A line kept after a drop carries its note before it, in the queue.)
    std::string TakeLocked() {
        std::string text;
        for (std::string& line : lines) text += line;
        lines.clear();
        bytes = 0;
        if (unreported != 0) {
            text += Note();
            unreported = 0;
        }
        return text;
    }

    void WriteAll(std::string_view text) const {
        while (!text.empty()) {
            const ssize_t written = ::write(fd, text.data(), text.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                return;  // nowhere to write: the lines are lost, the program goes on
            }
            text.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !lines.empty() || unreported != 0 || stopping; });
            if (lines.empty() && unreported == 0) break;
            const std::string text = TakeLocked();
            lock.unlock();
            WriteAll(text);
            lock.lock();
        }
        finished = true;
        changed.notify_all();
    }
};

LogWriter::LogWriter(int fd, std::string program, Limits limits)
    : state_(std::make_shared<State>(fd, std::move(program), limits)) {
    std::thread([state = state_] { state->Run(); }).detach();
}

LogWriter::~LogWriter() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->changed.notify_all();
    // A descriptor that never drains does not hold the program's end: the thread is left to it.
    state_->changed.wait_for(lock, std::chrono::seconds(1), [this] { return state_->finished; });
}

void LogWriter::Write(std::string line) {
    line.push_back('\n');
    {
        std::lock_guard lock(state_->mutex);
        if (state_->lines.size() >= state_->limits.lines || state_->bytes + line.size() > state_->limits.bytes) {
            ++state_->unreported;
            state_->dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (state_->unreported != 0) {
            // The note goes before the next line that is kept, in its place.
            std::string note = state_->Note();
            state_->unreported = 0;
            state_->bytes += note.size();
            state_->lines.push_back(std::move(note));
        }
        state_->bytes += line.size();
        state_->lines.push_back(std::move(line));
    }
    state_->changed.notify_one();
}

std::uint64_t LogWriter::dropped() const {
    return state_->dropped.load(std::memory_order_relaxed);
}

}  // namespace omba
