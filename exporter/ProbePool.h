#pragma once

// The workers that run probes, and the bound on probes admitted: a probe past the bound is refused
// at once, and a probe still waiting for a worker when its deadline comes is expired then. Whatever
// waits costs a queue entry, never a thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace omba::exporter {

class ProbePool {
public:
    using Clock = std::chrono::steady_clock;

    struct Job {
        Clock::time_point deadline;
        std::function<void(std::stop_token)> run;  // on a worker; the token is the pool's stop
        std::function<void()> expire;              // instead, when the deadline comes first
    };

    // `admitted`: how many jobs may be running or waiting at once.
    ProbePool(std::size_t workers, std::size_t admitted);
    ~ProbePool();
    ProbePool(const ProbePool&) = delete;
    ProbePool& operator=(const ProbePool&) = delete;

    // Takes the job, or refuses it (false) when `admitted` jobs are running or waiting; a refused
    // job's functions are never called. Exactly one of an admitted job's functions is called,
    // unless the pool stops first.
    bool Admit(Job job);

    // Without waiting: running jobs see their token stopped, waiting ones are dropped uncalled.
    void RequestStop();
    // RequestStop, then waits for the threads.
    void Stop();

private:
    using Queue = std::list<Job>;

    void Work(std::stop_token stop);
    void Expire(std::stop_token stop);

    const std::size_t admitted_;
    std::stop_source stop_;
    std::mutex mutex_;
    std::condition_variable_any work_;       // a job is waiting for a worker
    std::condition_variable_any deadlines_;  // the next deadline came nearer
    Queue waiting_;                                           // oldest first
    std::multimap<Clock::time_point, Queue::iterator> byDeadline_;
    std::size_t inFlight_ = 0;                                // running or waiting
    std::vector<std::jthread> threads_;
};

}  // namespace omba::exporter
