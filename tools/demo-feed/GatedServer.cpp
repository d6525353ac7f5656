/*
 * Connects the HTTP library to the gate and a worker pool. An accepted socket becomes a Connection
 * and goes to the gate, whose callback queues it for Serve on a worker. Serve answers one request
 * and then either drops the connection, which closes it, or admits it to the gate again.
 */
#include "GatedServer.h"

#include "ConnectionStream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <memory>

namespace omba::demo {
namespace {

// The listening loop hands each accepted socket straight to the gate, on its own thread.
class InlineQueue : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

}  // namespace

GatedServer::GatedServer(const ServerLimits& limits)
    : limits_(limits), workers_(limits.workers), gate_(limits.connections, [this](Connection&& connection) {
          // std::function needs a copyable callable and a Connection can only be moved, so a
          // shared pointer carries it.
          auto held = std::make_shared<Connection>(std::move(connection));
          workers_.enqueue([this, held] { Serve(std::move(*held)); });
      }) {
    new_task_queue = [] { return new InlineQueue; };
}

GatedServer::~GatedServer() {
    // The gate stops first because its callback puts work on the pool.
    gate_.Stop();
    workers_.shutdown();
}

int GatedServer::Bind(const std::string& host, int port) {
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    // The library listens with a backlog of 5; a burst of connections needs more.
    if (bound > 0) ::listen(svr_sock_, SOMAXCONN);
    return bound;
}

void GatedServer::Shutdown() {
    // The exchange lets one caller alone take the socket, so repeated calls do not close it twice.
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock == INVALID_SOCKET) return;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

bool GatedServer::process_and_close_socket(socket_t sock) {
    Connection connection;
    connection.socket = OwnedFd(sock);
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // no delayed-ACK stall on answers
    connection.deadline = Clock::now() + limits_.requestArrival;
    gate_.Admit(std::move(connection));
    return true;
}

void GatedServer::Serve(Connection&& taken) {
    Connection connection = std::move(taken);
    // With a limit of 100, the hundredth request is the last.
    const bool last = ++connection.served >= limits_.requestsPerConnection;
    bool closed = false;
    ConnectionStream stream(connection, limits_.writeTimeout);
    if (!process_request(stream, last, closed, nullptr) || closed || last) return;
    // Bytes of a pipelined next request must be kept before the connection is moved away, since
    // the stream reads them through its reference.
    connection.pending = stream.Leftover();
    connection.deadline = Clock::now() + limits_.requestArrival;
    gate_.Admit(std::move(connection));
}

}  // namespace omba::demo
