#include "omba/common/StopSignals.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

namespace omba {
namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

StopSignals::StopSignals(std::chrono::milliseconds grace) : grace_(grace) {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::thread([this] { Wait(); });
}

StopSignals::~StopSignals() {
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        stop_ = nullptr;
    }
    finishedChanged_.notify_all();
    // A signal the thread has not had yet wakes it; it sees the program finished and returns.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
}

void StopSignals::OnStop(std::function<void()> stop) {
    std::unique_lock lock(mutex_);
    if (!signalled_) {
        stop_ = std::move(stop);
        return;
    }
    lock.unlock();
    stop();
}

void StopSignals::Clear() {
    const std::lock_guard lock(mutex_);
    stop_ = nullptr;
}

void StopSignals::Wait() {
    const sigset_t set = StopSet();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    std::unique_lock lock(mutex_);
    if (finished_) return;
    signalled_ = true;
    // The action runs under the lock, so that Clear and the destructor wait for it to end.
    if (stop_) stop_();
    // The last resort ends every thread at once, past any exit hook that a library (a sanitizer's
    // among them) adds to _exit and that could wait on a thread stuck in a write.
    if (!finishedChanged_.wait_for(lock, grace_, [this] { return finished_; })) syscall(SYS_exit_group, 0);
}

}  // namespace omba
