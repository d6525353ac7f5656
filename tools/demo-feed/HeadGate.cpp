/*
 * Parks connections on one epoll thread until their request head is complete, then passes them to
 * a callback. Other threads touch only a mutex-guarded queue and the stop flag, and wake the
 * thread through an eventfd; it then moves the queued connections into a map by descriptor and a
 * set ordered by deadline. These two change together, so both belong to that thread alone until it
 * has been joined. A connection leaves by being complete, expired, evicted, oversized or broken
 * off.
 */
#include "HeadGate.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace omba::demo {
namespace {

// A request head longer than this is not one the feed answers: the connection is closed.
constexpr std::size_t kMaxHeadBytes = 16 * 1024;

}  // namespace

bool HasWholeHead(const std::string& bytes) {
    // Both searches are needed: "\r\n\r\n" does not contain "\n\n", so a client that ends its
    // lines with a bare "\n" is recognised only by the second.
    return bytes.find("\r\n\r\n") != std::string::npos || bytes.find("\n\n") != std::string::npos;
}

HeadGate::HeadGate(std::size_t capacity, Ready ready)
    : capacity_(capacity), ready_(std::move(ready)), epoll_(epoll_create1(EPOLL_CLOEXEC)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (epoll_.get() < 0 || wake_.get() < 0) throw std::runtime_error("cannot create the connection gate");
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_.get();
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &event) != 0)
        throw std::runtime_error("cannot create the connection gate");
    // Started last, once the descriptors Run waits on exist and the eventfd is registered.
    thread_ = std::thread([this] { Run(); });
}

HeadGate::~HeadGate() {
    Stop();
}

void HeadGate::Admit(Connection&& connection) {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) return;  // the connection closes as it goes out of scope
        admitted_.push_back(std::move(connection));
    }
    // Run may be asleep with no timeout, and this makes the eventfd readable. Several writes may
    // merge into one wake-up, which is enough because Run takes the whole queue.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
}

void HeadGate::Stop() {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        admitted_.clear();
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
    // The join comes before the clearing because the thread uses both containers without a lock.
    // Stop must therefore not be called from the ready callback, which runs on that same thread.
    if (thread_.joinable()) thread_.join();
    held_.clear();
    byDeadline_.clear();
}

void HeadGate::Run() {
    std::array<epoll_event, 256> events{};
    for (;;) {
        int timeoutMs = -1;
        if (!byDeadline_.empty()) {
            const auto wait = byDeadline_.begin()->first - Clock::now();
            // Rounded up: with 0.4 ms left, a timeout of 0 would spin until the deadline, while 1
            // ms sleeps past it.
            timeoutMs = std::max(0, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        }
        const int count = epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), timeoutMs);
        if (count < 0 && errno != EINTR) return;
        for (int i = 0; i < count; ++i) {
            const int fd = events[static_cast<std::size_t>(i)].data.fd;
            if (fd == wake_.get()) {
                std::uint64_t value = 0;
                // Resets the counter to zero; otherwise the eventfd would stay readable and
                // epoll_wait would return at once every time.
                [[maybe_unused]] const ssize_t got = ::read(wake_.get(), &value, sizeof value);
                std::deque<Connection> admitted;
                {
                    const std::lock_guard lock(mutex_);
                    if (stopping_) return;
                    // Swapping empties the queue under the lock, so Hold and the ready callback
                    // run without it and Admit is not kept waiting.
                    admitted.swap(admitted_);
                }
                for (Connection& connection : admitted) Hold(std::move(connection));
            } else {
                Receive(fd);
            }
        }
        ExpireUntil(Clock::now());
    }
}

void HeadGate::Hold(Connection&& connection) {
    if (HasWholeHead(connection.pending)) {  // a pipelined request already read whole
        ready_(std::move(connection));
        return;
    }
    while (held_.size() >= capacity_ && !byDeadline_.empty()) Release(byDeadline_.begin()->second);
    const int fd = connection.socket.get();
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) != 0) return;  // closes it
    byDeadline_.emplace(connection.deadline, fd);
    held_.emplace(fd, std::move(connection));
}

// Takes the connection out of the gate; it closes unless moved away before.
void HeadGate::Release(int fd) {
    const auto found = held_.find(fd);
    if (found == held_.end()) return;
    // Needed even though erasing usually closes the socket: Receive has moved the socket out by
    // now, and it would stay registered here while open elsewhere.
    epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
    // Erased before the map entry, which supplies the deadline half of the key.
    byDeadline_.erase({found->second.deadline, fd});
    held_.erase(found);
}

void HeadGate::Receive(int fd) {
    const auto found = held_.find(fd);
    // Handling wake_ earlier in the same batch may have evicted this connection to make room.
    if (found == held_.end()) return;
    Connection& connection = found->second;
    char buffer[4096];
    for (;;) {
        // The loop reads until EAGAIN, so the socket must be non-blocking or one quiet client
        // would stall the gate.
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            connection.pending.append(buffer, static_cast<std::size_t>(got));
            if (connection.pending.size() > kMaxHeadBytes) return Release(fd);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The client closed its side or the connection failed: a whole request is still answered.
        if (!HasWholeHead(connection.pending)) return Release(fd);
        break;
    }
    if (!HasWholeHead(connection.pending)) return;
    Connection whole = std::move(connection);
    Release(fd);
    ready_(std::move(whole));
}

void HeadGate::ExpireUntil(Clock::time_point now) {
    while (!byDeadline_.empty() && byDeadline_.begin()->first <= now) Release(byDeadline_.begin()->second);
}

}  // namespace omba::demo
