// Soak: many queries in a row against the demo feed (successes, refused logins and broken
// documents mixed), printing the resident memory every 1,000 queries. After the warm-up the
// memory must stay flat. Usage: soak DEMO_FEED_PROGRAM [--count N]

#include "ProcStatus.h"
#include "CurrentValues.h"
#include "omba/feed/FeedModule.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Starts the demo feed on a free loopback port and returns its address, or empty.
std::string StartDemoFeed(const char* program, pid_t& pid, const std::string& log) {
    // The child sends its stderr to the log file, which is where the parent looks for the address.
    // If the exec fails, _exit ends the child without running the exit handlers or flushing the
    // stdio buffers it copied from the parent.
    pid = fork();
    if (pid == 0) {
        std::freopen(log.c_str(), "w", stderr);
        execl(program, program, "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t at = line.find("http://");
            if (at != std::string::npos) return line.substr(at);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: soak DEMO_FEED_PROGRAM [--count N]\n");
        return 2;
    }
    long count = 20000;
    if (argc == 4 && std::strcmp(argv[2], "--count") == 0) count = std::atol(argv[3]);

    // mkstemp creates the file and replaces the X's in this array, which therefore has to be
    // writable. The descriptor is closed at once because the child and the polling loop both open
    // the file by name.
    char logTemplate[] = "/tmp/omba-soak-XXXXXX";
    const int logFd = mkstemp(logTemplate);
    close(logFd);
    pid_t feed = 0;
    const std::string address = StartDemoFeed(argv[1], feed, logTemplate);
    if (address.empty()) {
        std::fprintf(stderr, "soak: the demo feed did not start\n");
        return 1;
    }

    struct Mix {
        const char* company;
        const char* imei;
        const char* expect;  // what the outcome must look like
    };
    const Mix mix[] = {
        {"OMBA", "351266000398976", "report"},
        {"OMBA", "351266000398977", "report"},
        {"ALTRA", "351266000398976", "Errore di autenticazione."},
        {"OMBA", "351266000390000", "Si \u00e8 verificato un errore: nodo mancante"},
    };
    std::string lastWarning;
    omba::QueryOptions options;
    options.feedBaseAddress = address;
    const omba::app::WarningSink warn = [&](const std::string& message) { lastWarning = message; };

    long warmUp = 0, unexpected = 0;
    std::printf("queries  resident KB\n");
    for (long i = 1; i <= count; ++i) {
        // The index starts at 1, so query 1 uses mix[1] and query 4 uses mix[0]; four queries in a
        // row cover the whole mix.
        const Mix& m = mix[i % std::size(mix)];
        // The sink only overwrites this string, so a warning left from the previous query would
        // make a good report count as unexpected.
        lastWarning.clear();
        const std::string report = omba::app::GetCurrentValues(omba::LinkedFeedFunctions(), m.company, "guest", "", m.imei, options, warn);
        // An expected report must be non-empty and come without a warning. An expected warning
        // must come with an empty report and is compared by its beginning only, so further detail
        // may follow.
        const bool ok = std::strcmp(m.expect, "report") == 0 ? (!report.empty() && lastWarning.empty())
                                                             : (report.empty() && lastWarning.rfind(m.expect, 0) == 0);
        if (!ok) ++unexpected;
        if (i % 1000 == 0 || i == count) {
            const long rss = omba::bench::StatusKilobytes("VmRSS");
            // The baseline is query 2000, or the last query of a shorter run: with a count of 1500
            // it is taken at 1500, and the growth then covers no further queries.
            if (i == std::min(2000L, count)) warmUp = rss;
            std::printf("%7ld  %ld\n", i, rss);
            std::fflush(stdout);
        }
    }
    const long end = omba::bench::StatusKilobytes("VmRSS");
    kill(feed, SIGTERM);
    waitpid(feed, nullptr, 0);
    std::remove(logTemplate);
    std::printf("growth after warm-up (query %ld to %ld): %ld KB; unexpected outcomes: %ld\n",
                std::min(2000L, count), count, end - warmUp, unexpected);
    // Only unexpected outcomes decide the exit status; the memory growth is printed for the reader
    // to judge.
    return unexpected == 0 ? 0 : 1;
}
