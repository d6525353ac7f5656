#include "ProbeService.h"

#include "BoundedTaskQueue.h"
#include "ProbeBudget.h"
#include "ProbeMetrics.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <new>
#include <optional>

namespace omba::exporter {
namespace {

constexpr std::size_t kWorkers = 64;
constexpr std::size_t kBacklog = 256;
constexpr int kListenQueue = 1024;

constexpr char kIndexPage[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>OmbaTelvoraXml exporter</title></head>\n"
    "<body><h1>OmbaTelvoraXml exporter</h1>\n"
    "<p>Prometheus probes a station with <code>/probe?imei=IMEI</code>.</p>\n"
    "<form action=\"/probe\"><label>IMEI <input name=\"imei\"></label> <button>Probe</button></form>\n"
    "<ul><li><a href=\"/metrics\">Metrics of the exporter</a></li></ul>\n"
    "</body></html>\n";

// This thread's connection to the feed, made on its first probe; none when curl cannot make one
// (then each probe makes its own).
FeedConnection* ThreadConnection() {
    thread_local std::optional<FeedConnection> connection;
    thread_local bool tried = false;
    if (!tried) {
        tried = true;
        try {
            connection.emplace();
        } catch (const std::exception&) {
        }
    }
    return connection ? &*connection : nullptr;
}

}  // namespace

std::string MaskDigest(std::string text, const std::string& digest) {
    if (digest.empty()) return text;
    const auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    for (auto at = text.begin();;) {
        at = std::search(at, text.end(), digest.begin(), digest.end(), same);
        if (at == text.end()) return text;
        const auto offset = at - text.begin();
        text.replace(at, at + static_cast<std::ptrdiff_t>(digest.size()), "***");
        at = text.begin() + offset + 3;
    }
}

ProbeService::ProbeService(FeedAccess access, LogWriter& log)
    : access_(std::move(access)), log_(log), budget_(access_.answerBytesInFlight) {}

std::unique_ptr<ProbePage> ProbeService::StartProbe(const std::string& imei,
                                                    std::chrono::steady_clock::time_point deadline,
                                                    std::stop_token stop) {
    const auto start = std::chrono::steady_clock::now();
    QueryOptions options;
    options.feedBaseAddress = access_.feedBaseAddress;
    options.totalTime = kMaximumProbeTime;
    options.deadline = deadline;
    options.stop = std::move(stop);
    options.answerBudget = &budget_;
    options.connection = ThreadConnection();
    QueryOutcome outcome = QueryStation(access_.credentials, imei, options);
    const char* label = OutcomeLabel(outcome);
    if (outcome.failure) LogFailure(imei, label, outcome.failure->warning);
    return std::make_unique<ProbePage>(std::move(outcome), [this, start, label] {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        metrics_.CountProbe(label, seconds);
        return seconds;
    });
}

ProbeResult ProbeService::Probe(const std::string& imei, std::chrono::steady_clock::time_point deadline,
                                std::stop_token stop) {
    ProbeResult result;
    std::unique_ptr<ProbePage> page = StartProbe(imei, deadline, std::move(stop));
    result.outcome = OutcomeLabel(page->outcome());
    try {
        result.page = page->Gather();
    } catch (const std::bad_alloc&) {
        QueryOutcome failed;
        failed.failure = QueryFailure{QueryFailure::Kind::Local, 0, "memoria insufficiente"};
        result.outcome = OutcomeLabel(failed);
        result.page = RenderProbe(failed, 0);
    }
    return result;
}

std::string ProbeService::RenderMetrics() const {
    return metrics_.Render(log_.dropped());
}

void ProbeService::Log(const std::string& line) {
    log_.Write(MaskDigest(line, access_.credentials.digest));
}

void ProbeService::LogFailure(const std::string& imei, const char* outcome, const std::string& warning) {
    Log("ombatelvoraxml-exporter: probe imei=" + EscapeForLog(imei) + " failed (" + outcome + "): " +
        EscapeForLog(warning));
}

void ProbeService::Install(httplib::Server& server) {
    server.Get("/probe", [this](const httplib::Request& request, httplib::Response& response) {
        if (!request.has_param("imei")) {
            response.status = 400;
            response.set_content("the imei parameter is missing\n", "text/plain; charset=utf-8");
            return;
        }
        std::optional<std::string_view> timeout;
        std::string header;
        if (request.has_header("X-Prometheus-Scrape-Timeout-Seconds")) {
            header = request.get_header_value("X-Prometheus-Scrape-Timeout-Seconds");
            timeout = header;
        }
        // The page goes out a piece at a time as it is written, never whole beside the answer.
        std::shared_ptr<ProbePage> page =
            StartProbe(request.get_param_value("imei"), std::chrono::steady_clock::now() + ProbeBudget(timeout), {});
        response.set_chunked_content_provider(kExpositionContentType, [page](std::size_t, httplib::DataSink& sink) {
            std::string piece;
            bool more = false;
            try {
                more = page->Next(piece);
            } catch (const std::bad_alloc&) {
                return false;  // the connection closes: the answer is cut short, visibly so
            }
            if (!piece.empty() && !sink.write(piece.data(), piece.size())) return false;
            if (!more) sink.done();
            return true;
        });
    });
    server.Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(RenderMetrics(), kExpositionContentType);
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kIndexPage, "text/html; charset=utf-8");
    });
    // Only GET (and HEAD) pages exist: other methods find nothing either.
    const auto nothing = [](const httplib::Request&, httplib::Response& response) { response.status = 404; };
    server.Post(".*", nothing);
    server.Put(".*", nothing);
    server.Patch(".*", nothing);
    server.Delete(".*", nothing);
    server.Options(".*", nothing);
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.status == 404) response.set_content("404 page not found\n", "text/plain; charset=utf-8");
    });
}

int BindWithDeepQueue(httplib::Server& server, const std::string& host, int port) {
    // cpp-httplib hands each socket it tries to the options hook before binding it; the last one
    // handed over is the one that was bound.
    int listening = -1;
    server.set_socket_options([&listening](socket_t socket) {
        httplib::default_socket_options(socket);
        listening = socket;
    });
    const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    server.set_socket_options(httplib::default_socket_options);
    if (bound <= 0) return -1;
    // listen() again on a listening socket changes its queue's length (the kernel caps it at somaxconn).
    if (listening < 0 || ::listen(listening, kListenQueue) != 0) return -1;
    return bound;
}

void BoundServer(httplib::Server& server) {
    server.new_task_queue = [] { return new BoundedTaskQueue(kWorkers, kBacklog); };
    server.set_read_timeout(std::chrono::seconds(5));
    server.set_write_timeout(std::chrono::seconds(5));
    // A kept-alive connection holds a worker while it waits: not for long, and not forever.
    server.set_keep_alive_timeout(2);
    server.set_keep_alive_max_count(100);
    server.set_payload_max_length(4096);
    server.set_tcp_nodelay(true);
}

}  // namespace omba::exporter
