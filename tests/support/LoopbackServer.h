#pragma once

// A real HTTP server on 127.0.0.1 with an ephemeral port, for tests. It records every request it
// receives and answers through a handler that the test sets.

#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace omba::test {

struct RecordedRequest {
    std::string method;
    std::string target;  // path and raw query string, as sent
    httplib::Headers headers;
    std::string body;
};

class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    LoopbackServer() {
        server_.set_keep_alive_max_count(1);
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back({request.method, request.target, request.headers, request.body});
                handler = handler_;
            }
            if (handler) handler(request, response);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // The socket already listens; wait for the accept loop so that stop() can end it.
        for (int i = 0; i < 500 && !server_.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    ~LoopbackServer() {
        stopping_ = true;
        server_.stop();
        thread_.join();
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    void Answer(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

    // Answers every request with this status, body and content type.
    void AnswerWith(int status, std::string body, std::string contentType = "text/xml") {
        Answer([=](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, contentType);
        });
    }

    int port() const { return port_; }
    std::string Url(const std::string& path = "/feed/CurrentValues.aspx") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // True once the server is being torn down; slow handlers poll it so that they end promptly.
    bool stopping() const { return stopping_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<RecordedRequest> requests_;
    std::atomic<bool> stopping_{false};
};

}  // namespace omba::test
