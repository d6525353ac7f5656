// ombatelvoraxml-demo-feed: a station simulator that speaks the current-values feed protocol.

#include "Stations.h"
#include "omba/common/Log.h"
#include "omba/common/OpenFileLimit.h"
#include "omba/common/Options.h"
#include "omba/common/ProgramFrame.h"
#include "omba/common/StopSignals.h"
#include "omba/common/UsableCores.h"
#include "omba/feed/Md5.h"
#include "omba/http/Server.h"

#include <unistd.h>

#include <algorithm>
#include <thread>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr omba::OptionSpec kOptions[] = {
    {"--listen", "HOST:PORT", "where to listen (default 127.0.0.1:8765; port 0 picks a free one;\n"
                              "an IPv6 address in brackets, [::1]:8765)"},
    {"--company", "CODE", "the company code the feed accepts (default OMBA)"},
    {"--user", "NAME", "the user name the feed accepts (default guest)"},
    {"--help", "", "this text"},
    {"--version", "", "the program's version"},
};

std::string MakeUsage() {
    return "Usage: ombatelvoraxml-demo-feed [--listen HOST:PORT] [--company CODE] [--user NAME]\n"
           "       ombatelvoraxml-demo-feed --help | --version\n" +
           omba::OptionLines(kOptions, 22) +
           "The password is taken from OMBATELVORAXML_DEMO_PASSWORD (default empty).\n" + std::string(omba::kArgumentRule) +
           "\n"
           "Serves /feed/CurrentValues.aspx?cc=...&up=...&imei=... until Ctrl+C or SIGTERM (exit status 0).\n"
           "Exit status: 0 stopped by a signal, 1 cannot listen, 2 usage error.\n"
           "Stations (IMEI):\n"
           "  351266000398976, 351266000398977, 351266000398978  values that move over time\n"
           "  351266000390000  answers cut in half (broken XML)\n"
           "  351266000399999  Stazione Fissa - Banco di Prova: values that never move, sampled 01/01/26 12:00:00:\n"
           "                   analog Livello 2.35 m, Pressione 4.1 bar, Temperatura 18.5 °C; digital inputs\n"
           "                   Pompa in funzione 1, Allarme intrusione 0; digital output Elettrovalvola di carico 1;\n"
           "                   counters Volume erogato 18250 (partial 125) m3, Energia attiva 9600 (partial 42) kWh\n";
}

const omba::ProgramFrame& Frame() {
    static const omba::ProgramFrame frame("ombatelvoraxml-demo-feed", kOptions, MakeUsage);
    return frame;
}

struct Options {
    omba::ListenAddress listen{"127.0.0.1", 8765};
    std::string company = "OMBA";
    std::string user = "guest";
    std::string password;
};

// The options, or nothing and why in `error`.
std::optional<Options> ParseOptions(const std::vector<std::string>& arguments, std::string& error) {
    const auto parsed = omba::ParseOptions(kOptions, arguments, error);
    if (!parsed) return std::nullopt;
    Options options;
    if (const auto listen = parsed->Value("--listen")) {
        const auto address = omba::ParseListenAddress(*listen, error);
        if (!address) return std::nullopt;
        options.listen = *address;
    }
    if (const auto company = parsed->Value("--company")) options.company = *company;
    if (const auto user = parsed->Value("--user")) options.user = *user;
    if (const char* password = std::getenv("OMBATELVORAXML_DEMO_PASSWORD")) options.password = password;
    return options;
}

// Each held connection takes a descriptor: take the most the system allows, within reason, and
// hold at most what fits.
std::size_t ConnectionCapacity() {
    constexpr std::size_t kReserved = 64;  // standard streams, the listening socket and more
    const std::size_t limit = omba::RaiseOpenFileLimit(65536);
    const std::size_t usable = limit > 2 * kReserved ? limit - kReserved : kReserved;
    return std::min<std::size_t>(usable, 4096);
}

// Once a signal has come, the feed has this long to end by itself (its standard error may be full
// and unread) before the signal thread ends it.
constexpr auto kStopGrace = std::chrono::seconds(5);

using omba::http::Request;
using omba::http::Response;

std::string Param(const Request& request, const char* key) {
    const auto value = request.Param(key);
    return value ? std::string(*value) : std::string();
}

// One line per request: the method, the path and the IMEI, escaped; the outcome. Never the digest.
std::string RequestLine(const Request* request, int status) {
    using omba::EscapeForLog;
    if (!request) return "- - imei=- -> " + std::to_string(status);
    const auto imei = request->Param("imei");
    return EscapeForLog(request->method) + ' ' + EscapeForLog(request->path) + " imei=" +
           (imei ? EscapeForLog(*imei) : std::string("-")) + " -> " + std::to_string(status);
}

Response Answer(const Options& options, const std::string& digest, const Request& request) {
    if ((request.method != "GET" && request.method != "HEAD") || request.path != "/feed/CurrentValues.aspx") {
        return Response{404, "text/plain; charset=utf-8", ""};
    }
    for (const char* key : {"cc", "up", "imei"}) {
        if (!request.Param(key)) {
            return Response{400, "text/plain; charset=utf-8",
                            std::string("Richiesta non valida: manca il parametro \"") + key + "\"."};
        }
    }
    if (Param(request, "cc") != options.company || Param(request, "up") != digest) {
        return Response{403, "text/plain; charset=utf-8", "Accesso negato."};
    }
    const std::string imei = Param(request, "imei");
    for (const omba::demo::Station& station : omba::demo::DemoStations()) {
        if (station.imei == imei) {
            return Response{200, "text/xml; charset=utf-8",
                            omba::demo::CurrentValuesDocument(station, std::chrono::system_clock::now())};
        }
    }
    return Response{400, "text/plain; charset=utf-8", "IMEI sconosciuto: nessuna stazione con l'IMEI \"" + imei + "\"."};
}

}  // namespace

int main(int argc, char** argv) {
    // First of all, before any other thread and before anything that can block: Ctrl+C and
    // SIGTERM go to a thread of their own, which stops the server whenever they come.
    omba::StopSignals stopSignals(kStopGrace);
    std::optional<Options> parsed;
    if (const auto status = omba::TakeArguments(Frame(), argc, argv, [&parsed](const auto& arguments, std::string& error) {
            return (parsed = ParseOptions(arguments, error)).has_value();
        })) {
        return *status;
    }
    const Options& options = *parsed;
    const std::string digest = omba::DigestText(options.user + options.password);
    omba::demo::PrepareDocuments();

    // Its clocks: a request must arrive whole within 5 s of the connection's opening or of the
    // previous answer; the answers are made on the threads that read, once a request is whole.
    omba::http::Limits limits;
    limits.connections = ConnectionCapacity();
    limits.idle = std::chrono::seconds(5);
    limits.arrival = std::chrono::seconds(5);
    limits.arrivalFromFirstByte = false;
    limits.write = std::chrono::seconds(5);
    limits.threads = std::clamp<std::size_t>(omba::UsableCores(), 2, 16);
    // Lines go through a queue of their own: a slow or unread standard error never holds a request.
    omba::LogWriter log(STDERR_FILENO, "ombatelvoraxml-demo-feed");
    omba::http::Server server(
        limits,
        [&](Request&& request, omba::http::Respond respond) { respond(Answer(options, digest, request)); },
        [&log](const Request* request, int status) { log.Write(RequestLine(request, status)); });

    // Port 0 takes any free port; the line below names the one taken.
    const int port = server.Listen(options.listen.host, options.listen.port);
    if (port <= 0) {
        log.Write("ombatelvoraxml-demo-feed: cannot listen on " + omba::EscapeForLog(omba::HostInAddress(options.listen.host)) +
                  ':' + std::to_string(options.listen.port));
        return 1;
    }
    // A signal that came before this point closes the listening socket now, and listening ends at once.
    stopSignals.OnStop([&server] { server.Stop(); });
    log.Write("ombatelvoraxml-demo-feed: listening on http://" + omba::EscapeForLog(omba::HostInAddress(options.listen.host)) +
              ':' + std::to_string(port) + "/feed/CurrentValues.aspx");
    server.Run();
    stopSignals.Clear();
    log.Write("ombatelvoraxml-demo-feed: stopped");
    return 0;
}
