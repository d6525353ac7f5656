// ombatelvoraxml-exporter: a Prometheus exporter of the stations' current values. Prometheus
// names the station in each scrape (/probe?imei=...) and the exporter asks the feed then.

#include "CommandLine.h"
#include "ProbeService.h"
#include "omba/ProjectInfo.h"
#include "omba/settings/Settings.h"

#include <httplib.h>

#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

namespace {

constexpr char kPasswordVariable[] = "OMBATELVORAXML_EXPORTER_PASSWORD";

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
    if (line.feed) {
        access.feedBaseAddress = *line.feed;
    } else if (settings.feedBaseAddressConfigured) {
        access.feedBaseAddress = settings.feedBaseAddress;
    } else {
        // The built-in demo address serves the demo only: the exporter's digest never goes there unasked.
        usage = true;
        problem = "no feed address: give --feed, set OMBATELVORAXML_FEED_BASE_ADDRESS or FeedBaseAddress in " +
                  settings.path;
        return std::nullopt;
    }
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
    // Every block of 1 MiB or more (answers, snapshots, pages) is a mapping of its own, unmapped
    // when freed: without the fixed threshold glibc raises it as large blocks are freed, and the
    // blocks of large answers then stay in the workers' arenas after the probes.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);

    std::string problem;
    bool usage = false;
    const auto access = SettleFeedAccess(*line, problem, usage);
    if (!access) {
        std::cerr << "ombatelvoraxml-exporter: " << problem << '\n';
        if (usage) std::cerr << '\n' << omba::exporter::kUsage;
        return usage ? 2 : 1;
    }

    // Ctrl+C and SIGTERM are blocked before any thread starts, so that every thread inherits the
    // mask, and are taken by one thread of their own, which stops the server cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    omba::LogWriter log(STDERR_FILENO, "ombatelvoraxml-exporter");
    omba::exporter::ProbeService service(*access, log);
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
