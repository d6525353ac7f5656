#pragma once

// A client connection of the demo feed: its socket, owned, and the bytes received but not yet read.

#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>

namespace omba::demo {

using Clock = std::chrono::steady_clock;

class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { Reset(); }

    int get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Connection {
    OwnedFd socket;
    std::string pending;           // received bytes not yet handed to the HTTP parser
    Clock::time_point deadline{};  // by when the next request must have arrived whole
    unsigned served = 0;           // requests answered on this connection so far
};

}  // namespace omba::demo
