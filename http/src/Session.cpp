#include "Session.h"

#include "HeadLimit.h"
#include "RequestFraming.h"
#include "Target.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <poll.h>
#include <strings.h>
#include <vector>

namespace omba::http {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::size_t kReadChunk = 4096;
// After an answer that closes a connection whose request was not read whole, what is still read
// and dropped, so that the closing does not reset the connection before the client reads it.
constexpr std::size_t kLingerBytes = 64 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(1);

const char* Reason(int status) {
    return beast::http::obsolete_reason(static_cast<beast::http::status>(status)).data();
}

template <class Header>
bool Acceptable(const Header& head) {
    std::vector<HeadField> fields;
    for (const auto& field : head) fields.emplace_back(field.name_string(), field.value());
    return HeadAcceptable(head.version(), fields);
}

}  // namespace

std::optional<std::string_view> Request::Param(std::string_view name) const {
    for (const auto& [key, value] : params)
        if (key == name) return value;
    return std::nullopt;
}

std::optional<std::string_view> Request::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    return std::nullopt;
}

void Respond::operator()(Response response) const {
    session_->Answer(std::move(response));
}

bool Respond::Gone() const {
    return session_->Gone();
}

template <class Stream>
Connection<Stream>::~Connection() {
    if (id_) shared_.table.Leave(*id_);
}

template <class Stream>
void Connection<Stream>::Start(std::uint64_t id) {
    id_ = id;
    number_ = id;
    idleSince_ = Clock::now();
    auto& socket = beast::get_lowest_layer(stream_).socket();
    socket_ = socket.native_handle();
    beast::error_code error;
    const auto remote = socket.remote_endpoint(error);
    if (!error) peer_ = remote.address().to_string();
    net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->Handshake(); });
}

template <class Stream>
void Connection<Stream>::Evict() {
    net::post(stream_.get_executor(), [self = this->shared_from_this()] { self->Close(); });
}

template <class Stream>
void Connection<Stream>::Mark(Phase phase) {
    if (id_) shared_.table.Move(*id_, phase, Clock::now());
}

// A TLS connection's handshake is part of its first request's arrival: a client that opens it and
// stalls is closed as one whose request drips.
template <class Stream>
void Connection<Stream>::Handshake() {
    if (closed_) return;
    if constexpr (kTls) {
        Mark(Phase::Arriving);
        arrivalSince_ = idleSince_;
        beast::get_lowest_layer(stream_).expires_at(idleSince_ + shared_.limits.arrival);
        stream_.async_handshake(net::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code error) {
            if (error) return self->Close();
            self->Mark(Phase::Idle);
            self->AwaitRequest();
        });
    } else {
        AwaitRequest();
    }
}

// Idle: waits for the first byte of the next request, unless it is here already (pipelined).
template <class Stream>
void Connection<Stream>::AwaitRequest() {
    if (closed_) return;
    if (buffer_.size() > 0) return BeginRequest(Clock::now());
    Clock::time_point until = idleSince_ + shared_.limits.idle;
    if (arrivalSince_) until = std::min(until, *arrivalSince_ + shared_.limits.arrival);
    beast::get_lowest_layer(stream_).expires_at(until);
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = this->shared_from_this()](beast::error_code error, std::size_t bytes) {
                                if (error) return self->Close();
                                self->buffer_.commit(bytes);
                                self->BeginRequest(Clock::now());
                            });
}

template <class Stream>
void Connection<Stream>::BeginRequest(Clock::time_point firstByte) {
    Mark(Phase::Arriving);
    const Limits& limits = shared_.limits;
    Clock::time_point from = limits.arrivalFromFirstByte ? firstByte : idleSince_;
    if (arrivalSince_) from = std::min(from, *arrivalSince_);
    arrivalSince_.reset();
    beast::get_lowest_layer(stream_).expires_at(from + limits.arrival);
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits.headBytes));
    parser_->body_limit(limits.requestBytes);
    // The head alone first: it is checked before the parser takes a byte of the body.
    parser_->eager(false);
    consumed_ = 0;
    logged_.emplace();
    logged_->firstByte = firstByte;
    Parse();
}

template <class Stream>
void Connection<Stream>::Parse() {
    for (;;) {
        // Until its head is whole the parser takes only the request line, so the buffer holds the
        // rest of the head so far; the parser's own limit holds the request line and the fields
        // each, not the two together.
        if (!parser_->is_header_done()) {
            const auto data = buffer_.data();
            const std::string_view rest(static_cast<const char*>(data.data()), data.size());
            const bool lineTaken = consumed_ > 0;
            std::size_t end = rest.find("\r\n\r\n");
            if (end != std::string_view::npos) end += 4;
            if (lineTaken && rest.starts_with("\r\n")) end = 2;
            const std::size_t length = consumed_ + (end == std::string_view::npos ? rest.size() : end);
            if (length > shared_.limits.headBytes) return RefuseLongHead();
        }
        const bool headWasDone = parser_->is_header_done();
        beast::error_code error;
        const std::size_t used = buffer_.size() == 0 ? 0 : parser_->put(buffer_.data(), error);
        buffer_.consume(used);
        consumed_ += used;
        if (error == beast::http::error::need_more) error = {};
        if (error == beast::http::error::header_limit) return RefuseLongHead();
        if (error == beast::http::error::body_limit) return Refuse(413);
        if (error) return Refuse(400);
        if (!headWasDone && parser_->is_header_done()) {
            // A head whose host or body length is in doubt is refused, and nothing after it read.
            if (!Acceptable(parser_->get())) return Refuse(400);
            parser_->eager(true);
        }
        if (consumed_ > shared_.limits.requestBytes) return parser_->is_header_done() ? Refuse(413) : RefuseLongHead();
        if (parser_->is_done()) return Dispatch();
        if (used == 0) return ReadMore();
    }
}

// Reads on, but never more than the request may hold: past that, the request is refused.
template <class Stream>
void Connection<Stream>::ReadMore() {
    const std::size_t held = consumed_ + buffer_.size();
    const std::size_t room = shared_.limits.requestBytes + 1 > held ? shared_.limits.requestBytes + 1 - held : 0;
    if (room == 0) {
        return parser_->is_header_done() ? Refuse(413) : RefuseLongHead();
    }
    stream_.async_read_some(buffer_.prepare(std::min(room, kReadChunk)),
                            [self = this->shared_from_this()](beast::error_code error, std::size_t bytes) {
                                // A request that has not arrived whole by its time, or never will, is
                                // closed without an answer.
                                if (error) return self->Close();
                                self->buffer_.commit(bytes);
                                self->Parse();
                            });
}

// 414 when the request line is too long, else 431. Once the parser has taken the line, it was
// within bounds.
template <class Stream>
void Connection<Stream>::RefuseLongHead() {
    if (consumed_ > 0) return Refuse(431);
    const auto data = buffer_.data();
    Refuse(StatusForLongHead(std::string_view(static_cast<const char*>(data.data()), data.size()), shared_.limits.headBytes));
}

// Answers a request that is not read further, and closes the connection.
template <class Stream>
void Connection<Stream>::Refuse(int status) {
    Mark(Phase::Busy);
    if (parser_ && parser_->is_header_done()) {
        logged_->method = std::string(parser_->get().method_string());
        logged_->target = std::string(parser_->get().target());
        SplitTarget(logged_->target, logged_->path, logged_->params);
        version_ = parser_->get().version();
    } else {
        logged_.reset();
        version_ = 11;
    }
    parser_.reset();
    buffer_.clear();
    keepAlive_ = false;
    headOnly_ = false;
    awaiting_ = true;
    Write(Response{status, "text/plain; charset=utf-8", std::string(Reason(status)) + "\n"});
}

template <class Stream>
void Connection<Stream>::Dispatch() {
    Mark(Phase::Busy);
    beast::get_lowest_layer(stream_).expires_never();
    auto& message = parser_->get();
    Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    SplitTarget(request.target, request.path, request.params);
    request.headers.reserve(static_cast<std::size_t>(std::distance(message.begin(), message.end())));
    for (const auto& field : message) request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.body = std::move(message.body());
    request.firstByte = logged_->firstByte;
    request.peer = peer_;
    request.connection = number_;
    version_ = message.version();
    ++served_;
    keepAlive_ = message.keep_alive() && served_ < shared_.limits.requestsPerConnection;
    headOnly_ = message.method() == beast::http::verb::head;
    parser_.reset();
    if (shared_.log) {
        logged_->method = request.method;
        logged_->target = request.target;
        logged_->path = request.path;
        logged_->params = request.params;
    } else {
        logged_.reset();
    }
    awaiting_ = true;
    {
        const std::lock_guard lock(watch_);
        watched_ = true;
    }
    Respond respond(this->shared_from_this());
    if (shared_.auth) return shared_.auth->Check(std::move(request), std::move(respond), shared_.handler);
    shared_.handler(std::move(request), std::move(respond));
}

template <class Stream>
void Connection<Stream>::Answer(Response response) {
    // On the connection's own strand (an answer given by the handler itself) it is written at once.
    net::dispatch(stream_.get_executor(),
              [self = this->shared_from_this(), response = std::move(response)]() mutable { self->Write(std::move(response)); });
}

// The client has gone when its connection has been reset or has failed: the kernel tells it
// without the bytes still unread, a TLS close_notify among them, being taken. Its end of sending
// alone (a FIN, POLLRDHUP) is no sign: a client that half-closes once its request is sent still
// reads the answer.
template <class Stream>
bool Connection<Stream>::Gone() const {
    const std::lock_guard lock(watch_);
    if (!watched_) return true;
    pollfd state{socket_, 0, 0};
    if (poll(&state, 1, 0) < 0) return false;
    return (state.revents & (POLLHUP | POLLERR)) != 0;
}

template <class Stream>
void Connection<Stream>::Write(Response response) {
    if (!awaiting_ || closed_) return;
    awaiting_ = false;
    {
        const std::lock_guard lock(watch_);
        watched_ = false;
    }
    if (shared_.log) shared_.log(logged_ ? &*logged_ : nullptr, response.status);
    logged_.reset();
    message_.emplace(static_cast<beast::http::status>(response.status), version_);
    message_->set(beast::http::field::content_type, response.contentType);
    for (const auto& [name, value] : response.headers) message_->set(name, value);
    message_->keep_alive(keepAlive_);
    // The write limit holds for the whole answer, every piece of a body sent in pieces included.
    beast::get_lowest_layer(stream_).expires_after(shared_.limits.write);
    if (response.more && headOnly_) {
        // The head that a GET would get: its length is not known.
        if (version_ >= 11) message_->chunked(true);
        serializer_.emplace(*message_);
        return beast::http::async_write_header(
            stream_, *serializer_, [self = this->shared_from_this()](beast::error_code error, std::size_t) { self->Written(error); });
    }
    if (response.more) {
        more_ = std::move(response.more);
        piece_ = std::move(response.body);
        // HTTP/1.0 knows no chunks: its body ends where the connection does.
        raw_ = version_ < 11;
        if (raw_) {
            keepAlive_ = false;
            message_->keep_alive(false);
        } else {
            message_->chunked(true);
        }
        serializer_.emplace(*message_);
        beast::http::async_write_header(stream_, *serializer_,
                                        [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                                            if (error) return self->Written(error);
                                            self->WritePiece();
                                        });
        return;
    }
    message_->body() = std::move(response.body);
    message_->prepare_payload();
    serializer_.emplace(*message_);
    const auto done = [self = this->shared_from_this()](beast::error_code error, std::size_t) { self->Written(error); };
    if (headOnly_) {
        beast::http::async_write_header(stream_, *serializer_, done);
    } else {
        beast::http::async_write(stream_, *serializer_, done);
    }
}

// Writes the piece at hand as one chunk after asking for the next, until the last chunk is out.
template <class Stream>
void Connection<Stream>::WritePiece() {
    bool last = !more_;
    if (more_ && piece_.empty()) {
        try {
            last = !more_(piece_);
        } catch (const std::exception&) {
            // The body cannot be finished: the connection is reset, and the client sees it cut short
            // (a body that ends at the close, to an HTTP/1.0 client, must not seem whole).
            beast::error_code ignored;
            beast::get_lowest_layer(stream_).socket().set_option(net::socket_base::linger(true, 0), ignored);
            return Written(net::error::no_memory);
        }
    }
    const auto self = this->shared_from_this();
    if (piece_.empty()) {
        if (!last) return WritePiece();
        more_ = nullptr;
        if (raw_) return Written({});
        return net::async_write(stream_, beast::http::make_chunk_last(),
                                [self](beast::error_code error, std::size_t) { self->Written(error); });
    }
    if (last) more_ = nullptr;
    const auto next = [self](beast::error_code error, std::size_t) {
        if (error) return self->Written(error);
        self->piece_.clear();
        self->WritePiece();
    };
    if (raw_) return net::async_write(stream_, net::buffer(piece_), next);
    net::async_write(stream_, beast::http::make_chunk(net::buffer(piece_)), next);
}

template <class Stream>
void Connection<Stream>::Written(beast::error_code error) {
    serializer_.reset();
    message_.reset();
    more_ = nullptr;
    std::string().swap(piece_);
    if (error) return Close();
    if (!keepAlive_) return Linger();
    idleSince_ = Clock::now();
    Mark(Phase::Idle);
    AwaitRequest();
}

// Ends the sending side, then reads what the client still sends, within bounds, before closing.
// The bytes are dropped as they come off the socket: a TLS stream's need no decrypting. Its answer
// given, the connection is idle: when every place is taken, a new connection may close it.
template <class Stream>
void Connection<Stream>::Linger() {
    Mark(Phase::Idle);
    beast::error_code ignored;
    auto& lowest = beast::get_lowest_layer(stream_);
    lowest.socket().shutdown(tcp::socket::shutdown_send, ignored);
    lowest.expires_after(kLingerTime);
    Drain();
}

template <class Stream>
void Connection<Stream>::Drain() {
    beast::get_lowest_layer(stream_).async_read_some(net::buffer(drain_), [self = this->shared_from_this()](beast::error_code error, std::size_t bytes) {
        self->drained_ += bytes;
        if (error || self->drained_ >= kLingerBytes) return self->Close();
        self->Drain();
    });
}

template <class Stream>
void Connection<Stream>::Close() {
    if (closed_) return;
    closed_ = true;
    awaiting_ = false;
    {
        const std::lock_guard lock(watch_);
        watched_ = false;
    }
    if (id_) shared_.table.Leave(*id_);
    id_.reset();
    beast::error_code ignored;
    auto& lowest = beast::get_lowest_layer(stream_);
    lowest.socket().shutdown(tcp::socket::shutdown_both, ignored);
    lowest.close();
}

template class Connection<PlainStream>;
template class Connection<TlsStream>;

}  // namespace omba::http
