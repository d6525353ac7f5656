#include "ProbeService.h"

#include "ProbeBudget.h"
#include "ProbeMetrics.h"
#include "omba/feed/Warnings.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <optional>
#include <stdexcept>

namespace omba::exporter {
namespace {

// What a probe keeps back of its time for reading the answer and rendering the page: a tenth of
// what is left when it starts, at most this.
constexpr auto kRenderingReserve = std::chrono::milliseconds(100);

// Thrown to the front when a probe's page reaches its deadline before its end.
struct PageCutAtDeadline : std::runtime_error {
    PageCutAtDeadline() : std::runtime_error("the probe's page reached its deadline") {}
};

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

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

http::Response Page(std::string body) {
    return http::Response{200, kExpositionContentType, std::move(body)};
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
    : access_(std::move(access)), log_(log), budget_(access_.answerBytesInFlight),
      pool_(kProbeWorkers, kProbesAdmitted) {}

std::unique_ptr<ProbePage> ProbeService::StartProbe(const std::string& imei, Clock::time_point deadline,
                                                    std::stop_token stop) {
    const auto start = Clock::now();
    QueryOptions options;
    options.feedBaseAddress = access_.feedBaseAddress;
    // The feed exchange ends a little before the deadline, so that the page still leaves by it.
    options.deadline =
        deadline - std::clamp<Clock::duration>((deadline - start) / 10, Clock::duration::zero(), kRenderingReserve);
    options.stop = std::move(stop);
    options.answerBudget = &budget_;
    options.connection = ThreadConnection();
    QueryOutcome outcome = QueryStation(access_.credentials, imei, options);
    // Cut short because the exporter stops: nobody waits for the answer, and it is no failure of the feed.
    if (options.stop.stop_requested()) return nullptr;
    const Outcome ended = OutcomeOf(outcome);
    if (outcome.failure) LogFailure(imei, ended, outcome.failure->warning);
    return std::make_unique<ProbePage>(std::move(outcome), [this, start, ended] {
        const double seconds = SecondsSince(start);
        metrics_.CountProbe(ended, seconds);
        return seconds;
    });
}

ProbeResult ProbeService::Probe(const std::string& imei, Clock::time_point deadline, std::stop_token stop) {
    ProbeResult result;
    std::unique_ptr<ProbePage> page = StartProbe(imei, deadline, std::move(stop));
    if (!page) return result;
    result.outcome = OutcomeOf(page->outcome());
    try {
        result.page = page->Gather();
    } catch (const std::bad_alloc&) {
        QueryOutcome failed;
        failed.failure = OutOfMemoryFailure();
        result.outcome = Outcome::Local;
        result.page = RenderProbe(failed, 0);
    }
    return result;
}

std::string ProbeService::Busy(const std::string& imei, Clock::time_point firstByte, const std::string& why) {
    QueryOutcome outcome;
    outcome.failure = QueryFailure{Outcome::Busy, 0, why};
    const double seconds = SecondsSince(firstByte);
    metrics_.CountProbe(Outcome::Busy, seconds);
    LogFailure(imei, Outcome::Busy, why);
    return RenderProbe(outcome, seconds);
}

std::string ProbeService::RenderMetrics() const {
    return metrics_.Render(log_.dropped());
}

void ProbeService::Log(const std::string& line) {
    log_.Write(MaskDigest(line, access_.credentials.digest));
}

void ProbeService::LogFailure(const std::string& imei, Outcome outcome, const std::string& warning) {
    Log("ombatelvoraxml-exporter: probe imei=" + EscapeForLog(imei) + " failed (" + std::string(OutcomeName(outcome)) + "): " +
        EscapeForLog(warning));
}

void ProbeService::ServeProbe(const http::Request& request, const http::Respond& respond) {
    const auto imei = request.Param("imei");
    if (!imei) {
        respond(http::Response{400, "text/plain; charset=utf-8", "the imei parameter is missing\n"});
        return;
    }
    if (stations_ && !stations_->Allows(*imei)) {
        respond(http::Response{403, "text/plain; charset=utf-8", "this station is not probed here\n"});
        return;
    }
    // The answer leaves by the deadline, counted from the request's first byte: the wait for a
    // worker, the feed exchange and the rendering all come out of it.
    const Clock::time_point deadline = request.firstByte + ProbeBudget(request.Header("X-Prometheus-Scrape-Timeout-Seconds"));
    const Clock::time_point firstByte = request.firstByte;
    ProbePool::Job job;
    job.deadline = deadline;
    job.run = [this, respond, imei = std::string(*imei), deadline](std::stop_token stop) {
        // The page goes out a piece at a time as the client takes it, never whole beside the answer.
        // A page of one piece, as most are, goes out as it is.
        std::shared_ptr<ProbePage> page = StartProbe(imei, deadline, std::move(stop));
        if (!page) return respond(Page({}));
        http::Response response = Page({});
        bool more = false;
        try {
            more = page->Next(response.body);
        } catch (const std::bad_alloc&) {
            QueryOutcome failed;
            failed.failure = OutOfMemoryFailure();
            return respond(Page(RenderProbe(failed, 0)));
        }
        // A page not written whole by the deadline is cut there, so that no answer leaves after it:
        // its client, Prometheus, would give up a moment later and count the scrape as failed anyway.
        if (more) {
            response.more = [this, page, imei, deadline](std::string& piece) {
                if (Clock::now() >= deadline) {
                    Log("ombatelvoraxml-exporter: probe imei=" + EscapeForLog(imei) +
                        ": its page was not written whole by the probe's deadline and is cut there");
                    throw PageCutAtDeadline();
                }
                return page->Next(piece);
            };
        }
        respond(std::move(response));
    };
    job.expire = [this, respond, imei = std::string(*imei), firstByte] {
        respond(Page(Busy(imei, firstByte, "no worker was free before the probe's deadline")));
    };
    if (!pool_.Admit(std::move(job))) {
        respond(Page(Busy(std::string(*imei), firstByte,
                          "the exporter is busy: " + std::to_string(kProbesAdmitted) + " probes running or waiting")));
    }
}

void ProbeService::Handle(http::Request&& request, http::Respond respond) {
    // Only GET (and HEAD) pages exist: other methods find nothing either.
    const bool get = request.method == "GET" || request.method == "HEAD";
    if (get && request.path == "/probe") return ServeProbe(request, respond);
    if (get && request.path == "/metrics") return respond(Page(RenderMetrics()));
    if (get && request.path == "/") return respond(http::Response{200, "text/html; charset=utf-8", kIndexPage});
    respond(http::Response{404, "text/plain; charset=utf-8", "404 page not found\n"});
}

void ProbeService::RequestStop() {
    pool_.RequestStop();
}

void ProbeService::Stop() {
    pool_.Stop();
}

}  // namespace omba::exporter
