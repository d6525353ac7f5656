// ombatelvoraxml-demo-feed: a station simulator that speaks the current-values feed protocol.

#include "GatedServer.h"
#include "LogText.h"
#include "Stations.h"
#include "StopSignals.h"
#include "omba/feed/Md5.h"

#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

constexpr char kUsage[] =
    "Usage: ombatelvoraxml-demo-feed [--listen HOST:PORT] [--company CODE] [--user NAME]\n"
    "  --listen HOST:PORT  where to listen (default 127.0.0.1:8765; port 0 picks a free one)\n"
    "  --company CODE      the company code the feed accepts (default OMBA)\n"
    "  --user NAME         the user name the feed accepts (default guest)\n"
    "The password is taken from OMBATELVORAXML_DEMO_PASSWORD (default empty).\n"
    "Serves /feed/CurrentValues.aspx?cc=...&up=...&imei=... until Ctrl+C or SIGTERM (exit status 0).\n"
    "Stations (IMEI):\n"
    "  351266000398976, 351266000398977, 351266000398978  values that move over time\n"
    "  351266000390000  answers cut in half (broken XML)\n"
    "  351266000399999  Stazione Fissa - Banco di Prova: values that never move, sampled 01/01/26 12:00:00:\n"
    "                   analog Livello 2.35 m, Pressione 4.1 bar, Temperatura 18.5 °C; digital inputs\n"
    "                   Pompa in funzione 1, Allarme intrusione 0; digital output Elettrovalvola di carico 1;\n"
    "                   counters Volume erogato 18250 (partial 125) m3, Energia attiva 9600 (partial 42) kWh\n";

struct Options {
    std::string host = "127.0.0.1";
    int port = 8765;
    std::string company = "OMBA";
    std::string user = "guest";
    std::string password;
};

enum class Parsed { kRun, kHelp, kUsageError };

Parsed ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help") return Parsed::kHelp;
        if (i + 1 >= argc) return Parsed::kUsageError;
        const std::string value = argv[++i];
        if (argument == "--listen") {
            const std::size_t colon = value.rfind(':');
            if (colon == std::string::npos) return Parsed::kUsageError;
            options.host = value.substr(0, colon);
            try {
                options.port = std::stoi(value.substr(colon + 1));
            } catch (const std::exception&) {
                return Parsed::kUsageError;
            }
            if (options.port < 0 || options.port > 65535) return Parsed::kUsageError;
        } else if (argument == "--company") {
            options.company = value;
        } else if (argument == "--user") {
            options.user = value;
        } else {
            return Parsed::kUsageError;
        }
    }
    if (const char* password = std::getenv("OMBATELVORAXML_DEMO_PASSWORD")) options.password = password;
    return Parsed::kRun;
}

// Each held connection takes a descriptor: take the most the system allows, within reason, and
// hold at most what fits.
std::size_t ConnectionCapacity() {
    constexpr rlim_t kWanted = 65536;
    constexpr rlim_t kReserved = 64;  // standard streams, epoll, the listening socket and more
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 512;
    const rlim_t raised = limit.rlim_max == RLIM_INFINITY ? kWanted : std::min(limit.rlim_max, kWanted);
    if (raised > limit.rlim_cur) {
        limit.rlim_cur = raised;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) getrlimit(RLIMIT_NOFILE, &limit);
    }
    const rlim_t usable = limit.rlim_cur > 2 * kReserved ? limit.rlim_cur - kReserved : kReserved;
    return static_cast<std::size_t>(std::min<rlim_t>(usable, 4096));
}

// One line per request: the method, the path and the IMEI, escaped; the outcome. Never the digest.
std::string RequestLine(const httplib::Request& request, const httplib::Response& response) {
    using omba::demo::EscapeForLog;
    return EscapeForLog(request.method) + ' ' + EscapeForLog(request.path) + " imei=" +
           (request.has_param("imei") ? EscapeForLog(request.get_param_value("imei")) : std::string("-")) +
           " -> " + std::to_string(response.status);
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
    // First of all, before any other thread and before anything that can block: Ctrl+C and
    // SIGTERM go to a thread of their own, which stops the server whenever they come.
    omba::demo::StopSignals stopSignals;

    Options options;
    switch (ParseOptions(argc, argv, options)) {
    case Parsed::kHelp:
        std::cout << kUsage;
        return 0;
    case Parsed::kUsageError:
        std::cerr << kUsage;
        return 2;
    case Parsed::kRun:
        break;
    }
    const std::string digest = omba::DigestText(options.user + options.password);

    omba::demo::ServerLimits limits;
    limits.connections = ConnectionCapacity();
    omba::demo::GatedServer server(limits);
    server.Get("/feed/CurrentValues.aspx", [&](const httplib::Request& request, httplib::Response& response) {
        Answer(options, digest, request, response);
    });
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        omba::demo::WriteLogLine(RequestLine(request, response));
    });

    // Port 0 takes any free port; the line below names the one taken.
    const int port = server.Bind(options.host, options.port);
    if (port <= 0) {
        omba::demo::WriteLogLine("ombatelvoraxml-demo-feed: cannot listen on " +
                                 omba::demo::EscapeForLog(options.host) + ':' + std::to_string(options.port));
        return 1;
    }
    // A signal that came before this point closes the listening socket now, and listening ends at once.
    stopSignals.OnStop([&server] { server.Shutdown(); });
    omba::demo::WriteLogLine("ombatelvoraxml-demo-feed: listening on http://" + omba::demo::EscapeForLog(options.host) +
                             ':' + std::to_string(port) + "/feed/CurrentValues.aspx");
    server.listen_after_bind();
    stopSignals.Clear();
    omba::demo::WriteLogLine("ombatelvoraxml-demo-feed: stopped");
    return 0;
}
