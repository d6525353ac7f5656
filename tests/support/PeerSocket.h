#pragma once

// A keep-alive HTTP/1.1 client connection to 127.0.0.1 from an address of the loopback range of
// the test's choosing (127.0.0.2 and on stand for other hosts), that sends GET requests with Basic
// credentials and reads their answers within a bound. Closed when it goes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <utility>

namespace omba::test {

struct PeerAnswer {
    int status = 0;
    std::string head;  // the status line and the header fields
    std::string body;

    // A header field's value, its name compared without case; empty when it is not there.
    std::string Header(const std::string& name) const {
        const std::string needle = "\r\n" + name + ":";
        for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
            if (strncasecmp(head.c_str() + at, needle.c_str(), needle.size()) != 0) continue;
            std::size_t from = at + needle.size();
            while (from < head.size() && head[from] == ' ') ++from;
            return head.substr(from, head.find("\r\n", from) - from);
        }
        return {};
    }
};

class PeerSocket {
public:
    PeerSocket(int port, const std::string& from) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            if (fd_ >= 0) close(fd_);
            throw std::runtime_error("cannot connect to 127.0.0.1 from " + from);
        }
    }
    PeerSocket(const PeerSocket&) = delete;
    PeerSocket& operator=(const PeerSocket&) = delete;
    ~PeerSocket() { Close(); }

    bool Ask(const std::string& user, const std::string& password) {
        const std::string credentials = user + ":" + password;
        std::string encoded(4 * ((credentials.size() + 2) / 3) + 1, '\0');
        const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                           reinterpret_cast<const unsigned char*>(credentials.data()), static_cast<int>(credentials.size()));
        encoded.resize(static_cast<std::size_t>(length));
        const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + encoded + "\r\n\r\n";
        return send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    }

    // The next answer whole, or nothing when the connection ends or `bound` passes first.
    std::optional<PeerAnswer> Read(std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const std::size_t end = received_.find("\r\n\r\n");
            if (end != std::string::npos) {
                PeerAnswer answer;
                answer.head = received_.substr(0, end);
                answer.status = std::atoi(answer.head.c_str() + answer.head.find(' ') + 1);
                const std::size_t length = std::strtoul(answer.Header("Content-Length").c_str(), nullptr, 10);
                if (received_.size() >= end + 4 + length) {
                    answer.body = received_.substr(end + 4, length);
                    received_.erase(0, end + 4 + length);
                    return answer;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char buffer[4096];
            const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) return std::nullopt;
            received_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    void Close() {
        if (fd_ >= 0) close(std::exchange(fd_, -1));
    }

    // Closes with a reset instead of a FIN.
    void Reset() {
        const linger abort{1, 0};
        if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        Close();
    }

    // Ends the sending side only (a FIN), and goes on reading.
    void ShutSending() {
        if (fd_ >= 0) shutdown(fd_, SHUT_WR);
    }

private:
    int fd_;
    std::string received_;
};

}  // namespace omba::test
