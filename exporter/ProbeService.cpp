#include "ProbeService.h"

#include "LogText.h"
#include "ProbeBudget.h"
#include "ProbeMetrics.h"
#include "omba/feed/Md5.h"

#include <algorithm>
#include <cctype>

namespace omba::exporter {
namespace {

// What a probe keeps back of its time for reading the answer and rendering the page: a tenth of
// what is left when it starts, at most this.
constexpr auto kRenderingReserve = std::chrono::milliseconds(100);

constexpr char kIndexPage[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>OmbaTelvoraXml exporter</title></head>\n"
    "<body><h1>OmbaTelvoraXml exporter</h1>\n"
    "<p>Prometheus probes a station with <code>/probe?imei=IMEI</code>.</p>\n"
    "<form action=\"/probe\"><label>IMEI <input name=\"imei\"></label> <button>Probe</button></form>\n"
    "<ul><li><a href=\"/metrics\">Metrics of the exporter</a></li></ul>\n"
    "</body></html>\n";

// Every occurrence of `secret` in `text` (letters compared without case, as hexadecimal digests
// may be written either way) becomes "***".
std::string Redact(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    const auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    for (auto at = text.begin();;) {
        at = std::search(at, text.end(), secret.begin(), secret.end(), same);
        if (at == text.end()) return text;
        const auto offset = at - text.begin();
        text.replace(at, at + static_cast<std::ptrdiff_t>(secret.size()), "***");
        at = text.begin() + offset + 3;
    }
}


double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

http::Response Page(std::string body) {
    return http::Response{200, kExpositionContentType, std::move(body)};
}

}  // namespace

ProbeService::ProbeService(FeedAccess access, std::ostream& log)
    : access_(std::move(access)), digest_(DigestText(access_.user + access_.password)), log_(log),
      pool_(kProbeWorkers, kProbesAdmitted) {}

std::string ProbeService::Probe(const std::string& imei, Clock::time_point deadline, std::stop_token stop) {
    const auto start = Clock::now();
    QueryOptions options;
    options.feedBaseAddress = access_.feedBaseAddress;
    options.deadline = deadline - std::clamp<Clock::duration>((deadline - start) / 10, Clock::duration::zero(), kRenderingReserve);
    options.stop = std::move(stop);
    const QueryOutcome outcome = QueryStation(access_.company, access_.user, access_.password, imei, options);
    // Cut short because the exporter stops: nobody waits for the answer, and it is no failure of the feed.
    if (options.stop.stop_requested()) return {};
    const double seconds = SecondsSince(start);
    metrics_.CountProbe(outcome, seconds);
    if (outcome.failure) LogFailure(imei, OutcomeLabel(outcome), outcome.failure->warning);
    return RenderProbe(outcome, seconds);
}

std::string ProbeService::Busy(const std::string& imei, Clock::time_point firstByte, const std::string& why) {
    QueryOutcome outcome;
    outcome.failure = QueryFailure{QueryFailure::Kind::Local, 0, why};
    const double seconds = SecondsSince(firstByte);
    metrics_.CountBusy(seconds);
    LogFailure(imei, BusyLabel(), why);
    return RenderProbe(outcome, seconds);
}

void ProbeService::LogFailure(const std::string& imei, const char* outcome, const std::string& warning) {
    std::string line = "ombatelvoraxml-exporter: probe imei=" + EscapeForLog(imei) + " failed (" + outcome +
                       "): " + EscapeForLog(warning);
    line = Redact(Redact(std::move(line), digest_), access_.password);
    line.push_back('\n');
    std::lock_guard lock(logMutex_);
    log_ << line << std::flush;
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
        respond(Page(Probe(imei, deadline, std::move(stop))));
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
    if (get && request.path == "/metrics") return respond(Page(metrics_.Render()));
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
