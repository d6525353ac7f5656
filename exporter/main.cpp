// ombatelvoraxml-exporter: a Prometheus exporter of the stations' current values. Prometheus
// names the station in each scrape (/probe?imei=...) and the exporter asks the feed then.

#include "CommandLine.h"
#include "ProbeBudget.h"
#include "ProbeService.h"
#include "SampleTime.h"
#include "StationList.h"
#include "WebConfig.h"
#include "omba/common/Log.h"
#include "omba/common/OpenFileLimit.h"
#include "omba/common/Options.h"
#include "omba/common/ProgramFrame.h"
#include "omba/common/StopSignals.h"
#include "omba/common/UsableCores.h"
#include "omba/http/Server.h"
#include "omba/settings/Settings.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

namespace {

constexpr char kPasswordVariable[] = "OMBATELVORAXML_EXPORTER_PASSWORD";

// Once SIGTERM or SIGINT has come, the exporter ends within this long whatever its clients, the
// feed or its standard error do: past it, the signal thread ends the process.
constexpr auto kStopGrace = std::chrono::milliseconds(900);

// The connections held at once, at most; fewer when the limit of open files is lower than this
// plus what the probes and the rest of the process take. A worker holds up to 5 descriptors: the
// wake-up pair of its curl handles, its kept-alive connection to the feed and, while a name is
// looked up, the resolver's pair.
constexpr std::size_t kMaxConnections = 1024;
constexpr std::size_t kFilesPerWorker = 5;
constexpr std::size_t kReservedFiles = omba::exporter::kProbeWorkers * kFilesPerWorker + 64;

// The HTTP front's bounds for the exporter.
omba::http::Limits ServerLimits() {
    const std::size_t files = omba::RaiseOpenFileLimit();
    omba::http::Limits limits;
    limits.connections = std::clamp<std::size_t>(files > kReservedFiles ? files - kReservedFiles : 16, 16, kMaxConnections);
    limits.headBytes = 8192;
    limits.requestBytes = 16 * 1024;
    limits.idle = std::chrono::seconds(5);
    limits.arrival = std::chrono::seconds(5);
    limits.arrivalFromFirstByte = true;
    limits.write = std::chrono::seconds(10);
    limits.requestsPerConnection = 100;
    limits.threads = std::clamp<std::size_t>(omba::UsableCores() / 2, 2, 4);
    return limits;
}

// The password, read once: from the file, else from the environment, whose variable is then
// wiped and removed, so that no later reader of this process's environment finds it.
std::optional<std::string> ReadPassword(const omba::exporter::CommandLine& line) {
    std::optional<std::string> password;
    if (line.passwordFile) {
        password = omba::ReadSecretFile(*line.passwordFile, std::cerr);
    } else if (char* value = std::getenv(kPasswordVariable)) {
        password = value;
    } else {
        password.emplace();
    }
    if (char* value = std::getenv(kPasswordVariable)) {
        explicit_bzero(value, std::strlen(value));
        unsetenv(kPasswordVariable);
    }
    return password;
}

// The feed access of every probe, settled before any thread starts: the settings file and the
// password are read once here, and only the digest is kept. Nothing, and why in `problem`, when
// the exporter cannot run; `usage` tells whether that is a usage error.
std::optional<omba::exporter::FeedAccess> SettleFeedAccess(const omba::exporter::CommandLine& line, std::string& problem,
                                                           bool& usage) {
    omba::exporter::FeedAccess access;
    const omba::Settings settings = omba::LoadSettings(std::cerr);
    std::optional<std::string> feed = omba::UserFeedAddress(settings, line.feed);
    if (!feed) {
        usage = true;
        problem = std::string("no feed address: give --feed, set ") + omba::kFeedAddressVariable +
                  " or FeedBaseAddress in " + settings.path;
        return std::nullopt;
    }
    access.feedBaseAddress = std::move(*feed);
    if (line.maxAnswerBytesInFlight) access.answerBytesInFlight = *line.maxAnswerBytesInFlight;
    std::optional<std::string> password = ReadPassword(line);
    if (!password) {
        problem = "no trusted password; not starting";
        return std::nullopt;
    }
    try {
        access.credentials = omba::MakeCredentials(line.company, line.user, *password);
    } catch (const std::exception& error) {
        problem = std::string("cannot digest the password: ") + error.what();
    }
    explicit_bzero(password->data(), password->size());
    if (!problem.empty()) return std::nullopt;
    return access;
}

// What a web config lacks to guard a listener beyond loopback.
std::string Unguarded(const std::optional<omba::exporter::WebConfig>& web) {
    if (!web) return "no --web-config was given";
    if (!web->tls && web->users.empty()) return "it sets neither";
    return web->tls ? "it sets no basic_auth_users" : "it sets no tls_server_config";
}

}  // namespace

int main(int argc, char** argv) {
    // First of all, before any other thread and before anything that can block: Ctrl+C and
    // SIGTERM go to a thread of their own, which stops the exporter whenever they come.
    omba::StopSignals stopSignals(kStopGrace);
    const omba::ProgramFrame& frame = omba::exporter::Frame();
    std::optional<omba::exporter::CommandLine> line;
    if (const auto status = omba::TakeArguments(frame, argc, argv, [&line](const auto& arguments, std::string& error) {
            return (line = omba::exporter::ParseCommandLine(arguments, error)).has_value();
        })) {
        return *status;
    }
    std::string error;
    // The zone is looked up, and the zone data or TZ read, before any thread starts.
    const auto zone = omba::exporter::FindSampleTimeZone(line->sampleTimeZone, error);
    if (zone == nullptr) return omba::ReportUsageError(frame, error);
    omba::exporter::UseSampleTimeZone(zone);
    // Who may connect and which stations they may probe, read once before any thread.
    std::optional<omba::exporter::WebConfig> web;
    std::optional<omba::exporter::StationList> stations;
    if ((line->webConfig && !(web = omba::exporter::ReadWebConfig(*line->webConfig, error))) ||
        (line->stations && !(stations = omba::exporter::StationList::Read(*line->stations, error)))) {
        return omba::ReportUsageError(frame, error);
    }
    // Every block of 1 MiB or more (answers, snapshots, pages) is a mapping of its own, unmapped
    // when freed: without the fixed threshold glibc raises it as large blocks are freed, and the
    // blocks of large answers then stay in the workers' arenas after the probes.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);

    std::string problem;
    bool usage = false;
    const auto access = SettleFeedAccess(*line, problem, usage);
    if (!access) {
        if (usage) return omba::ReportUsageError(frame, problem);
        std::cerr << "ombatelvoraxml-exporter: " << problem << '\n';
        return 1;
    }

    std::signal(SIGPIPE, SIG_IGN);

    omba::LogWriter log(STDERR_FILENO, "ombatelvoraxml-exporter");
    omba::exporter::ProbeService service(*access, log);
    omba::http::Server server(ServerLimits(), [&service](omba::http::Request&& request, omba::http::Respond respond) {
        service.Handle(std::move(request), std::move(respond));
    });
    if (web && web->tls) {
        const bool used = server.UseTls(web->tls->certificate, web->tls->key, error);
        explicit_bzero(web->tls->key.data(), web->tls->key.size());
        if (!used) {
            std::cerr << "ombatelvoraxml-exporter: " << *line->webConfig << ": " << web->tls->certFile << ", "
                      << web->tls->keyFile << ": " << error << '\n';
            return 2;
        }
    }
    // A request that waits for its password's check is answered by its probe's deadline.
    if (web && !web->users.empty()) {
        server.RequireBasicAuth(web->users, [](const omba::http::Request& request) {
            return request.firstByte + omba::exporter::ProbeBudget(request.Header("X-Prometheus-Scrape-Timeout-Seconds"));
        });
    }
    if (stations) service.ProbeOnly(std::move(*stations));
    // Without both TLS and users, the exporter serves loopback only.
    std::string beyondLoopback;
    const bool guarded = web && web->Guards();
    const int port = server.Listen(line->host, line->port, guarded ? nullptr : &beyondLoopback);
    if (!beyondLoopback.empty()) {
        return omba::ReportUsageError(frame, "--listen " + omba::HostInAddress(line->host) + ':' + std::to_string(line->port) +
                                                 ": " + omba::HostInAddress(beyondLoopback) +
                                                 " is not a loopback address, and listening beyond loopback needs a "
                                                 "--web-config that sets both tls_server_config and basic_auth_users: " +
                                                 Unguarded(web));
    }
    if (port <= 0) {
        log.Write("ombatelvoraxml-exporter: cannot listen on " + omba::EscapeForLog(omba::HostInAddress(line->host)) + ':' +
                  std::to_string(line->port));
        return 1;
    }
    // A signal that came before this point is acted on now, and Run returns at once.
    stopSignals.OnStop([&] {
        server.Stop();
        service.RequestStop();
    });
    log.Write(std::string("ombatelvoraxml-exporter: listening on ") + (web && web->tls ? "https://" : "http://") +
              omba::EscapeForLog(omba::HostInAddress(line->host)) + ':' + std::to_string(port));
    server.Run();
    // The probes go before the server: a waiting probe holds its connection.
    service.Stop();
    stopSignals.Clear();
    return 0;
}
