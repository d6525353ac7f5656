// ombatelvoraxml-demo-feed: a station simulator that speaks the current-values feed protocol.

#include "Stations.h"
#include "omba/feed/Md5.h"

#include <httplib.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

constexpr char kUsage[] =
    "Usage: ombatelvoraxml-demo-feed [--listen HOST:PORT] [--company CODE] [--user NAME]\n"
    "  --listen HOST:PORT  where to listen (default 127.0.0.1:8765; port 0 picks a free one)\n"
    "  --company CODE      the company code the feed accepts (default OMBA)\n"
    "  --user NAME         the user name the feed accepts (default guest)\n"
    "The password is taken from OMBATELVORAXML_DEMO_PASSWORD (default empty).\n"
    "Serves /feed/CurrentValues.aspx?cc=...&up=...&imei=... until Ctrl+C or SIGTERM.\n";

constexpr std::size_t kWorkers = 128;

struct Options {
    std::string host = "127.0.0.1";
    int port = 8765;
    std::string company = "OMBA";
    std::string user = "guest";
    std::string password;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help") {
            std::cout << kUsage;
            std::exit(0);
        }
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (argument == "--listen") {
            const std::size_t colon = value.rfind(':');
            if (colon == std::string::npos) return false;
            options.host = value.substr(0, colon);
            try {
                options.port = std::stoi(value.substr(colon + 1));
            } catch (const std::exception&) {
                return false;
            }
            if (options.port < 0 || options.port > 65535) return false;
        } else if (argument == "--company") {
            options.company = value;
        } else if (argument == "--user") {
            options.user = value;
        } else {
            return false;
        }
    }
    if (const char* password = std::getenv("OMBATELVORAXML_DEMO_PASSWORD")) options.password = password;
    return true;
}

void Answer(const Options& options, const std::string& digest, const httplib::Request& request,
            httplib::Response& response) {
    for (const char* key : {"cc", "up", "imei"}) {
        if (!request.has_param(key)) {
            response.status = 400;
            response.set_content(std::string("Richiesta non valida: manca il parametro \"") + key + "\".",
                                 "text/plain; charset=utf-8");
            return;
        }
    }
    if (request.get_param_value("cc") != options.company || request.get_param_value("up") != digest) {
        response.status = 403;
        response.set_content("Accesso negato.", "text/plain; charset=utf-8");
        return;
    }
    const std::string imei = request.get_param_value("imei");
    for (const omba::demo::Station& station : omba::demo::DemoStations()) {
        if (station.imei == imei) {
            response.set_content(omba::demo::CurrentValuesDocument(station, std::chrono::system_clock::now()),
                                 "text/xml; charset=utf-8");
            return;
        }
    }
    response.status = 400;
    response.set_content("IMEI sconosciuto: nessuna stazione con l'IMEI \"" + imei + "\".",
                         "text/plain; charset=utf-8");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string digest = omba::DigestText(options.user + options.password);

    // Ctrl+C and SIGTERM are taken by a thread of their own, which stops the server cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::Server server;
    // Each kept-alive connection holds a worker while it lasts: enough workers for many pollers.
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server.set_tcp_nodelay(true);  // headers and body go out at once, without a delayed-ACK stall
    server.Get("/feed/CurrentValues.aspx", [&](const httplib::Request& request, httplib::Response& response) {
        Answer(options, digest, request, response);
    });
    // The log names the station and the outcome, never the digest.
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::clog << request.method << ' ' << request.path << " imei="
                  << (request.has_param("imei") ? request.get_param_value("imei") : "-") << " -> " << response.status
                  << '\n';
    });

    // Port 0 takes any free port; the line below names the one taken.
    const int port = options.port == 0 ? server.bind_to_any_port(options.host)
                                       : (server.bind_to_port(options.host, options.port) ? options.port : -1);
    if (port <= 0) {
        std::cerr << "ombatelvoraxml-demo-feed: cannot listen on " << options.host << ':' << options.port << '\n';
        return 1;
    }
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    std::clog << "ombatelvoraxml-demo-feed: listening on http://" << options.host << ':' << port
              << "/feed/CurrentValues.aspx" << std::endl;
    server.listen_after_bind();
    // If the server ended for another reason, wake the stopper so that it can be joined.
    if (stopper.joinable()) {
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    }
    std::clog << "ombatelvoraxml-demo-feed: stopped\n";
    return 0;
}
