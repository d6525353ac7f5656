#pragma once

// One HTTP/1.1 server for the programs that serve: connections are read asynchronously on a few
// threads, and a request reaches its handler only once it has arrived whole, within its bounds.
// A connection that drips, idles or sends too much costs a socket and a buffer, never a thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace omba::http {

using Clock = std::chrono::steady_clock;

struct Limits {
    std::size_t connections = 1024;        // held at once; see ConnectionTable for who goes when full
    std::size_t headBytes = 8192;          // request line and headers: past it 431, or 414 for the line
    std::size_t requestBytes = 16 * 1024;  // head and body together: past it 413
    Clock::duration idle = std::chrono::seconds(5);     // before a request's first byte
    Clock::duration arrival = std::chrono::seconds(5);  // for the whole request to arrive
    // Whether `arrival` counts from the request's first byte (else from the connection's opening or
    // the previous answer, the same moment the idle clock starts from).
    bool arrivalFromFirstByte = true;
    Clock::duration write = std::chrono::seconds(10);  // for an answer to be written
    unsigned requestsPerConnection = 100;              // the last answer closes the connection
    std::size_t threads = 2;                           // that read, parse and write
};

struct Request {
    std::string method;                                       // as sent: GET, HEAD, POST...
    std::string target;                                       // as sent
    std::string path;                                         // the target's path, percent-decoded
    std::vector<std::pair<std::string, std::string>> params;  // its query, decoded, in order
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Clock::time_point firstByte;  // when the request's first byte arrived
    std::string peer;             // the client's address, as its connection's socket names it
    std::uint64_t connection = 0;  // which of the server's connections it came on: never the same twice

    // The first value of a parameter or header (header names compared without case).
    std::optional<std::string_view> Param(std::string_view name) const;
    std::optional<std::string_view> Header(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers{};  // more header fields, as they are
    // Optional: the rest of the body, a piece at a time, so that it is never held whole. Each call
    // appends the next piece to its argument and returns false once it has given the last one.
    // The body then goes out with chunked transfer encoding, `body` first (to an HTTP/1.0 client,
    // which knows no chunks, as it is, ended by closing the connection); it is asked for on the
    // connection's own thread as the client takes the pieces, and the whole answer must still be
    // written within the write limit. A call that throws ends the answer there: the connection is
    // reset, and the client sees the body cut short. Dropped, unasked, for a HEAD request (whose
    // head then names no length) or a closed connection.
    std::function<bool(std::string&)> more{};
};

class Session;

// Sends the answer of one request, from any thread, once. A copy sends the same answer slot; an
// answer given after the server has stopped is dropped. When the last copy goes unused, the
// connection closes without an answer.
class Respond {
public:
    explicit Respond(std::shared_ptr<Session> session) : session_(std::move(session)) {}
    void operator()(Response response) const;
    // From any thread: whether the answer is wanted no more, because the client has reset its
    // connection or the connection has failed, or it has closed, or the answer has been given. A
    // client that has only ended its sending side is not gone: an HTTP client may do so once its
    // request is sent and still read the answer, and the kernel cannot tell it from one that has
    // closed both sides until the server writes.
    bool Gone() const;

private:
    std::shared_ptr<Session> session_;
};

// Takes each whole request, on a server thread: it answers at once or hands `respond` on.
using Handler = std::function<void(Request&& request, Respond respond)>;
// Told of every answer: the request (nothing when its head could not be read) and the status.
using AnswerLog = std::function<void(const Request* request, int status)>;
// The moment by which a request that waits for the check of its credentials is answered; asked
// on a server thread.
using WaitDeadline = std::function<Clock::time_point(const Request& request)>;

class Server {
public:
    Server(const Limits& limits, Handler handler, AnswerLog log = nullptr);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Before Run: every connection speaks TLS (1.2 or later) with this certificate chain and key,
    // both PEM texts. False, with why in `error`, when they cannot be used.
    bool UseTls(const std::string& certificateChain, const std::string& key, std::string& error);
    // Before Run: every request needs the Basic credentials of one of these users, given as
    // (name, bcrypt hash); see BasicAuth.h. A request whose check of its credentials has not ended
    // by `deadline` (without one: its first byte + kCheckWait) gets 503 with Retry-After then.
    void RequireBasicAuth(std::vector<std::pair<std::string, std::string>> users, WaitDeadline deadline = nullptr);

    // Binds and listens on host:port (port 0: a free port). The port taken, or -1. With
    // `beyondLoopback`, only loopback addresses may be listened on (127.0.0.0/8, ::1 and
    // ::ffff:127.0.0.0/104): when any address that the host resolves to is another, none is bound,
    // that address is written there and -1 returned.
    int Listen(const std::string& host, int port, std::string* beyondLoopback = nullptr);

    // Serves on `limits.threads` threads, this one among them, until Stop.
    void Run();

    // From any thread, also before Run: Run returns within moments, every connection closes.
    void Stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace omba::http
