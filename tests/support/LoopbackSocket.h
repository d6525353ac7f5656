#pragma once

// A plain TCP client socket to 127.0.0.1, closed when it goes: for clients that misbehave.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

namespace omba::test {

class LoopbackSocket {
public:
    // A `receiveBuffer` other than 0 is set before connecting, so that the window the client offers
    // is small from the start: a server's answer then waits for the client to read it.
    explicit LoopbackSocket(int port, int receiveBuffer = 0) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (fd_ >= 0 && receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (fd_ >= 0) close(fd_);
            throw std::runtime_error("cannot connect to 127.0.0.1");
        }
    }
    LoopbackSocket(LoopbackSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)), reset_(other.reset_) {}
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(LoopbackSocket&&) = delete;
    ~LoopbackSocket() {
        if (fd_ >= 0) close(fd_);
    }

    int fd() const { return fd_; }

    bool Send(const std::string& bytes) {
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // Whether the server still holds the connection: nothing to read, no end, no error.
    bool StillOpen() const {
        pollfd p{fd_, POLLIN | POLLRDHUP, 0};
        return poll(&p, 1, 0) == 0;
    }

    // Everything the server sends until it closes, or until bound.
    std::string ReadToEnd(std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::string received;
        char buffer[4096];
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return received;
            const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
            if (got < 0 && errno == ECONNRESET) reset_ = true;
            if (got <= 0) return received;
            received.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // Whether ReadToEnd ended at a reset of the connection (not at its orderly close).
    bool EndedByReset() const { return reset_; }

private:
    int fd_;
    bool reset_ = false;
};

}  // namespace omba::test
