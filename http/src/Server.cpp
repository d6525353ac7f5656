#include "omba/http/Server.h"

#include "Session.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <thread>

namespace omba::http {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr int kListenQueue = 4096;  // the kernel caps it at somaxconn
// When the process is out of descriptors, accepting waits this long before it tries again.
constexpr auto kAcceptPause = std::chrono::milliseconds(50);

}  // namespace

struct Server::State {
    State(const Limits& limits, Handler handler, AnswerLog log) : shared(limits, std::move(handler), std::move(log)) {}

    void Accept() {
        acceptor.async_accept(net::make_strand(context), [this](boost::system::error_code error, tcp::socket socket) {
            if (stopped) return;
            if (error) {
                if (error == net::error::operation_aborted) return;
                // Out of descriptors or a connection gone before it was taken: try again shortly.
                pause.expires_after(kAcceptPause);
                pause.async_wait([this](boost::system::error_code) {
                    if (!stopped) Accept();
                });
                return;
            }
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            auto session = std::make_shared<Session>(std::move(socket), shared);
            if (const auto id = shared.table.Enter(session, Clock::now())) session->Start(*id);
            Accept();
        });
    }

    ServerShared shared;  // outlives the context, whose pending handlers hold sessions
    net::io_context context;
    tcp::acceptor acceptor{context};
    net::steady_timer pause{context};
    std::atomic<bool> stopped{false};
};

Server::Server(const Limits& limits, Handler handler, AnswerLog log)
    : state_(std::make_unique<State>(limits, std::move(handler), std::move(log))) {}

Server::~Server() {
    Stop();
}

int Server::Listen(const std::string& host, int port) {
    boost::system::error_code error;
    tcp::resolver resolver(state_->context);
    const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (error) return -1;
    for (const auto& entry : endpoints) {
        tcp::acceptor& acceptor = state_->acceptor;
        acceptor.open(entry.endpoint().protocol(), error);
        if (error) continue;
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
        acceptor.bind(entry.endpoint(), error);
        if (!error) acceptor.listen(kListenQueue, error);
        if (error) {
            boost::system::error_code ignored;
            acceptor.close(ignored);
            continue;
        }
        return acceptor.local_endpoint().port();
    }
    return -1;
}

void Server::Run() {
    if (state_->stopped) return;
    state_->Accept();
    std::vector<std::thread> others;
    for (std::size_t i = 1; i < state_->shared.limits.threads; ++i) others.emplace_back([this] { state_->context.run(); });
    state_->context.run();
    for (std::thread& thread : others) thread.join();
}

void Server::Stop() {
    state_->stopped = true;
    state_->context.stop();
}

}  // namespace omba::http
