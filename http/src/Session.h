#pragma once

// One client connection of the server, on a strand of its own: it reads each request under the
// server's limits, hands it on whole, writes its answer and waits for the next. The same code
// serves a plain TCP stream and a TLS one; a TLS connection's handshake comes first, within the
// arrival clock of its first request.

#include "BasicAuth.h"
#include "ConnectionTable.h"
#include "omba/http/Server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>

#include <array>
#include <functional>
#include <string>
#include <type_traits>
#include <memory>
#include <mutex>
#include <optional>

namespace omba::http {

// What every connection of a server shares.
struct ServerShared {
    ServerShared(const Limits& limits, Handler handler, AnswerLog log)
        : limits(limits), handler(std::move(handler)), log(std::move(log)), table(limits.connections) {}
    const Limits limits;
    const Handler handler;
    const AnswerLog log;
    ConnectionTable table;
    std::optional<boost::asio::ssl::context> tls;  // set before the server runs, then only read
    std::unique_ptr<BasicAuth> auth;               // likewise; last, so that its threads go first
};

using PlainStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// What an answer is sent through, whatever the connection's stream.
class Session {
public:
    virtual ~Session() = default;
    // Writes the answer of the request handed on; from any thread.
    virtual void Answer(Response response) = 0;
    // From any thread: see Respond::Gone.
    virtual bool Gone() const = 0;
};

template <class Stream>
class Connection : public Session, public Evictable, public std::enable_shared_from_this<Connection<Stream>> {
public:
    // The stream is made of `stream`: a socket, and for TLS the server's context too.
    template <class... StreamArguments>
    explicit Connection(ServerShared& shared, StreamArguments&&... stream)
        : shared_(shared), stream_(std::forward<StreamArguments>(stream)...) {}
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Begins with the connection just accepted, entered in the table as `id`.
    void Start(std::uint64_t id);
    void Evict() override;
    void Answer(Response response) override;
    bool Gone() const override;

private:
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

    using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;
    using Message = boost::beast::http::response<boost::beast::http::string_body>;
    using Serializer = boost::beast::http::response_serializer<boost::beast::http::string_body>;

    void Handshake();
    void AwaitRequest();
    void BeginRequest(Clock::time_point firstByte);
    void Parse();
    void ReadMore();
    void Refuse(int status);
    void RefuseLongHead();
    void Dispatch();
    void Write(Response response);
    void WritePiece();
    void Written(boost::beast::error_code error);
    void Linger();
    void Drain();
    void Close();
    void Mark(Phase phase);

    ServerShared& shared_;
    Stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<std::uint64_t> id_;
    std::uint64_t number_ = 0;  // the id it entered the table with, kept once it has left
    std::optional<Parser> parser_;
    std::size_t consumed_ = 0;  // bytes of this request the parser has taken
    Clock::time_point idleSince_;
    std::optional<Clock::time_point> arrivalSince_;  // the handshake's start, for the first request
    unsigned served_ = 0;
    unsigned version_ = 11;
    bool keepAlive_ = false;
    bool headOnly_ = false;  // a HEAD request: the answer's head only
    bool awaiting_ = false;  // a request was handed on and its answer is due
    bool closed_ = false;
    std::string peer_;  // the client's address
    int socket_ = -1;   // its socket's descriptor, for Gone
    // Whether the socket may be looked at from another thread (Gone): while a request handed on
    // awaits its answer, when the connection reads and writes nothing. Set and cleared on the
    // strand under the mutex, cleared before the socket closes.
    mutable std::mutex watch_;
    bool watched_ = false;
    std::optional<Request> logged_;  // what the answer log is told, when there is one
    std::optional<Message> message_;
    std::optional<Serializer> serializer_;
    std::function<bool(std::string&)> more_;  // the rest of a body sent in pieces
    std::string piece_;                       // the piece being written
    bool raw_ = false;                        // the pieces go out as they are, not as chunks (HTTP/1.0)
    std::array<char, 4096> drain_{};
    std::size_t drained_ = 0;
};

extern template class Connection<PlainStream>;
extern template class Connection<TlsStream>;

}  // namespace omba::http
