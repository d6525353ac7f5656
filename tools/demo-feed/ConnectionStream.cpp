/*
 * Feeds the HTTP parser from a connection's pending bytes and then from its socket, and sends the
 * answers back. position_ marks how much of pending has been read; the buffer itself stays
 * unchanged, so Leftover can return the rest. Reads share the connection's one deadline, while a
 * write waits up to writeTimeout_ for room. The stream only refers to the connection, which must
 * outlive it.
 */
#include "ConnectionStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace omba::demo {
namespace {

void AddressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(Connection& connection, Clock::duration writeTimeout)
    : connection_(connection), writeTimeout_(writeTimeout) {}

// Rounds the time left up, so 0.4 ms becomes a 1 ms poll rather than counting as expired. A signal
// restarts the loop with the time left worked out afresh, so interruptions do not extend the wait.
bool ConnectionStream::WaitFor(short events, Clock::time_point until) const {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{connection_.socket.get(), events, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

bool ConnectionStream::is_readable() const {
    return position_ < connection_.pending.size() || WaitFor(POLLIN, connection_.deadline);
}

bool ConnectionStream::is_writable() const {
    return WaitFor(POLLOUT, Clock::now() + writeTimeout_);
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    // Pending bytes are handed out without a look at the deadline, which bounds only the wait for
    // new ones.
    if (position_ < connection_.pending.size()) {
        const std::size_t n = std::min(size, connection_.pending.size() - position_);
        std::memcpy(ptr, connection_.pending.data() + position_, n);
        position_ += n;
        return static_cast<ssize_t>(n);
    }
    for (;;) {
        if (!WaitFor(POLLIN, connection_.deadline)) return -1;
        const ssize_t got = recv(connection_.socket.get(), ptr, size, 0);
        if (got >= 0) return got;
        // Readiness is only a hint: when a non-blocking socket has nothing after all, the loop
        // waits again under the same deadline.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    for (;;) {
        if (!WaitFor(POLLOUT, Clock::now() + writeTimeout_)) return -1;
        const ssize_t sent = send(connection_.socket.get(), ptr, size, MSG_NOSIGNAL);
        // May be fewer bytes than asked for; the caller has to send the rest.
        if (sent >= 0) return sent;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // On failure ip and port keep what the caller put in them.
    if (getpeername(connection_.socket.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        AddressOf(address, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(connection_.socket.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        AddressOf(address, ip, port);
}

socket_t ConnectionStream::socket() const {
    return connection_.socket.get();
}

std::string ConnectionStream::Leftover() const {
    // With 120 bytes pending and 100 read, this is the last 20.
    return connection_.pending.substr(position_);
}

}  // namespace omba::demo
