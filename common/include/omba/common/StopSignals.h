#pragma once

// SIGINT and SIGTERM, taken by a thread of their own from the very start of the program: a signal
// that arrives before the server listens is kept and acted on as soon as there is a server to
// stop. The signals are blocked in the constructing thread, so every later thread inherits that.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace omba {

class StopSignals {
public:
    // Once a signal has come, the program has `grace` to end by itself (it may be stuck writing to
    // a standard error that nobody reads); then the signal thread ends it with status 0.
    explicit StopSignals(std::chrono::milliseconds grace);
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    // Marks the program as finished and ends the waiting thread.
    ~StopSignals();

    // Runs stop on the signal thread when a signal comes, or now if one has come already. It must
    // not block: it asks things to stop.
    void OnStop(std::function<void()> stop);
    // Forgets the stop action: what it stops is about to go away.
    void Clear();

private:
    void Wait();

    const std::chrono::milliseconds grace_;
    std::mutex mutex_;
    std::condition_variable finishedChanged_;
    std::function<void()> stop_;
    bool signalled_ = false;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace omba
