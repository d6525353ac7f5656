/*
 * Runs the listening side of the server: it binds a port, accepts sockets on a pool of threads
 * sharing one io_context, and hands each to a Connection, over TLS or plain. UseTls and
 * RequireBasicAuth fill the shared state that connections read without a lock, so they belong
 * before Run, as does Listen, which opens the acceptor. Run then blocks until Stop ends the
 * context.
 */
#include "omba/http/Server.h"

#include "Session.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <openssl/err.h>

#include <atomic>
#include <thread>

namespace omba::http {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr int kListenQueue = 4096;  // the kernel caps it at somaxconn
// When the process is out of descriptors, accepting waits this long before it tries again.
constexpr auto kAcceptPause = std::chrono::milliseconds(50);

// OpenSSL's own words for a failure of the TLS context, when it has some.
std::string Why(const boost::system::error_code& failure) {
    // An error of the TLS category carries a packed OpenSSL code as its value; one without a known
    // reason string falls through to the general message.
    if (failure.category() == net::error::get_ssl_category()) {
        if (const char* reason = ERR_reason_error_string(static_cast<unsigned long>(failure.value()))) return reason;
    }
    return failure.message();
}

// 127.0.0.0/8, ::1, and ::ffff:127.0.0.0/104, the IPv4 loopback as an IPv6 socket sees it.
bool IsLoopback(const net::ip::address& address) {
    if (address.is_v4()) return address.to_v4().is_loopback();
    const net::ip::address_v6 v6 = address.to_v6();
    // The IPv6 loopback test matches ::1 alone, so a mapped address is unwrapped and judged as
    // IPv4.
    if (v6.is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, v6).is_loopback();
    return v6.is_loopback();
}

}  // namespace

struct Server::State {
    State(const Limits& limits, Handler handler, AnswerLog log) : shared(limits, std::move(handler), std::move(log)) {}

    void Accept() {
        // Each socket gets a strand of its own: the context runs on several threads, and the
        // strand keeps one connection's handlers from running at the same time. The next accept
        // starts from this handler, so one is pending at a time.
        acceptor.async_accept(net::make_strand(context), [this](boost::system::error_code error, tcp::socket socket) {
            if (stopped) return;
            if (error) {
                if (error == net::error::operation_aborted) return;
                // Out of descriptors or a connection gone before it was taken: try again shortly.
                pause.expires_after(kAcceptPause);
                // The wait's error is ignored, since stopped alone decides whether accepting
                // resumes.
                pause.async_wait([this](boost::system::error_code) {
                    if (!stopped) Accept();
                });
                return;
            }
            boost::system::error_code ignored;
            // Small writes go out at once instead of waiting for earlier ones to be acknowledged;
            // a failure here costs only delay, so the connection goes on.
            socket.set_option(tcp::no_delay(true), ignored);
            if (shared.tls) {
                Begin(std::make_shared<Connection<TlsStream>>(shared, std::move(socket), *shared.tls));
            } else {
                Begin(std::make_shared<Connection<PlainStream>>(shared, std::move(socket)));
            }
            Accept();
        });
    }

    template <class Stream>
    void Begin(const std::shared_ptr<Connection<Stream>>& connection) {
        // Without an id from the table the connection is never started, and the socket closes as
        // the last reference to it goes.
        if (const auto id = shared.table.Enter(connection, Clock::now())) connection->Start(*id);
    }

    ServerShared shared;  // outlives the context, whose pending handlers hold sessions
    net::io_context context;
    // Declared after the context, so that the acceptor and the timer are destroyed before the
    // context they use.
    tcp::acceptor acceptor{context};
    net::steady_timer pause{context};
    // Atomic because Stop may set it from one thread while handlers read it on others.
    std::atomic<bool> stopped{false};
};

Server::Server(const Limits& limits, Handler handler, AnswerLog log)
    : state_(std::make_unique<State>(limits, std::move(handler), std::move(log))) {}

// Run must have returned by now, as its threads use state_ until they are joined.
Server::~Server() {
    Stop();
    // The checks running end before the connections they answer go.
    state_->shared.auth.reset();
}

bool Server::UseTls(const std::string& certificateChain, const std::string& key, std::string& error) {
    // Built aside and moved into the shared state only once every step has passed, so a failure
    // leaves the earlier setting as it was.
    net::ssl::context context(net::ssl::context::tls_server);
    context.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 | net::ssl::context::no_sslv3 |
                        net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use);
    boost::system::error_code failure;
    context.use_certificate_chain(net::buffer(certificateChain), failure);
    if (failure) {
        error = "cannot use the certificate: " + Why(failure);
        return false;
    }
    context.use_private_key(net::buffer(key), net::ssl::context::pem, failure);
    if (failure) {
        error = "cannot use the key: " + Why(failure);
        return false;
    }
    if (SSL_CTX_check_private_key(context.native_handle()) != 1) {
        error = "the key is not the certificate's";
        return false;
    }
    state_->shared.tls.emplace(std::move(context));
    return true;
}

void Server::RequireBasicAuth(std::vector<std::pair<std::string, std::string>> users, WaitDeadline deadline) {
    state_->shared.auth = std::make_unique<BasicAuth>(std::move(users), state_->shared.limits.connections, std::move(deadline));
}

int Server::Listen(const std::string& host, int port, std::string* beyondLoopback) {
    boost::system::error_code error;
    tcp::resolver resolver(state_->context);
    const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (error) return -1;
    if (beyondLoopback != nullptr) {
        // Every resolved address is checked before a socket is opened: a name that gives both a
        // loopback and an outside address is refused whole. The caller tells this -1 from the
        // others by the address filled in.
        for (const auto& entry : endpoints) {
            if (!IsLoopback(entry.endpoint().address())) {
                *beyondLoopback = entry.endpoint().address().to_string();
                return -1;
            }
        }
    }
    // Listens on the first address that works, not on all of them.
    for (const auto& entry : endpoints) {
        tcp::acceptor& acceptor = state_->acceptor;
        acceptor.open(entry.endpoint().protocol(), error);
        if (error) continue;
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
        acceptor.bind(entry.endpoint(), error);
        if (!error) acceptor.listen(kListenQueue, error);
        if (error) {
            boost::system::error_code ignored;
            // The same acceptor serves the next address, and opening it again fails while it is
            // still open.
            acceptor.close(ignored);
            continue;
        }
        // Read back from the socket, because for port 0 the kernel picks the number.
        return acceptor.local_endpoint().port();
    }
    return -1;
}

void Server::Run() {
    if (state_->stopped) return;
    // Queued before any thread enters run, which would return at once if it found no work.
    state_->Accept();
    std::vector<std::thread> others;
    // Counts from 1 because the calling thread serves too: a limit of 4 starts 3 others, and 0 or
    // 1 starts none.
    for (std::size_t i = 1; i < state_->shared.limits.threads; ++i) others.emplace_back([this] { state_->context.run(); });
    state_->context.run();
    for (std::thread& thread : others) thread.join();
}

void Server::Stop() {
    // Set before the context stops, so that an accept handler already running on another thread
    // sees it and starts nothing new. Stop does not wait for the threads; Run joins them.
    state_->stopped = true;
    state_->context.stop();
    // The destructor calls Stop again, so this call can come twice on the same object.
    if (state_->shared.auth) state_->shared.auth->Stop();
}

}  // namespace omba::http
