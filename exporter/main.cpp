// ombatelvoraxml-exporter: a Prometheus exporter of the stations' current values. Prometheus
// names the station in each scrape (/probe?imei=...) and the exporter asks the feed then.

#include "CommandLine.h"
#include "ProbeService.h"
#include "SampleTime.h"
#include "omba/ProjectInfo.h"
#include "omba/settings/Settings.h"

#include <httplib.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace {

constexpr char kPasswordVariable[] = "OMBATELVORAXML_EXPORTER_PASSWORD";

// The feed access of every probe, settled before any thread starts: the settings file and the
// password are read once here, and the serving threads only read the result.
std::optional<omba::exporter::FeedAccess> SettleFeedAccess(const omba::exporter::CommandLine& line) {
    omba::exporter::FeedAccess access;
    access.feedBaseAddress = line.feed ? *line.feed : omba::LoadSettings(std::cerr).feedBaseAddress;
    access.company = line.company;
    access.user = line.user;
    if (line.passwordFile) {
        std::optional<std::string> password = omba::ReadSecretFile(*line.passwordFile, std::cerr);
        if (!password) return std::nullopt;
        access.password = std::move(*password);
    } else if (const char* password = std::getenv(kPasswordVariable)) {
        access.password = password;
    }
    return access;
}

std::string ShownHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto line = omba::exporter::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!line) {
        std::cerr << "ombatelvoraxml-exporter: " << error << "\n\n" << omba::exporter::kUsage;
        return 2;
    }
    if (line->mode == omba::exporter::CommandLine::Mode::Help) {
        std::cout << omba::exporter::kUsage;
        return 0;
    }
    if (line->mode == omba::exporter::CommandLine::Mode::Version) {
        std::cout << "ombatelvoraxml-exporter " << omba::kVersion << '\n';
        return 0;
    }
    // The zone is looked up, and the zone data read, before any thread starts.
    const auto* zone = omba::exporter::FindSampleTimeZone(line->sampleTimeZone, error);
    if (zone == nullptr) {
        std::cerr << "ombatelvoraxml-exporter: " << error << "\n\n" << omba::exporter::kUsage;
        return 2;
    }
    omba::exporter::UseSampleTimeZone(*zone);
    const auto access = SettleFeedAccess(*line);
    if (!access) {
        std::cerr << "ombatelvoraxml-exporter: no trusted password; not starting\n";
        return 1;
    }

    // Ctrl+C and SIGTERM are blocked before any thread starts, so that every thread inherits the
    // mask, and are taken by one thread of their own, which stops the server cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    omba::exporter::ProbeService service(*access, std::cerr);
    httplib::Server server;
    omba::exporter::BoundServer(server);
    service.Install(server);

    const int port = omba::exporter::BindWithDeepQueue(server, line->host, line->port);
    if (port <= 0) {
        std::cerr << "ombatelvoraxml-exporter: cannot listen on " << ShownHost(line->host) << ':' << line->port << '\n';
        return 1;
    }
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    std::cerr << "listening on http://" << ShownHost(line->host) << ':' << port << std::endl;
    server.listen_after_bind();
    // If the server ended for another reason, wake the stopper so that it can be joined.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}
