#include "ProcessMetrics.h"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

namespace omba::exporter {
namespace {

struct ProcStat {
    double cpuSeconds = 0;
    double startSecondsAfterBoot = 0;
};

// /proc/self/stat: the fields after the command name, which is in parentheses and may hold spaces.
std::optional<ProcStat> ReadProcStat() {
    std::ifstream file("/proc/self/stat");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    // Field 3 (state) is the first after the name; utime and stime are 14 and 15, starttime 22.
    std::string field;
    double utime = 0, stime = 0, starttime = 0;
    for (int number = 3; number <= 22 && fields >> field; ++number) {
        if (number == 14) utime = std::stod(field);
        if (number == 15) stime = std::stod(field);
        if (number == 22) starttime = std::stod(field);
    }
    if (!fields) return std::nullopt;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return ProcStat{(utime + stime) / ticks, starttime / ticks};
}

// The boot time, "btime" of /proc/stat, in seconds since the epoch.
std::optional<double> ReadBootTime() {
    std::ifstream file("/proc/stat");
    std::string key;
    double value = 0;
    while (file >> key) {
        if (key == "btime" && file >> value) return value;
        file.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return std::nullopt;
}

// /proc/self/statm: total and resident pages.
std::optional<std::pair<double, double>> ReadMemoryBytes() {
    std::ifstream file("/proc/self/statm");
    double total = 0, resident = 0;
    if (!(file >> total >> resident)) return std::nullopt;
    const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
    return std::pair{total * page, resident * page};
}

// The open descriptors. Linux 6.2 and later give their number as the size of /proc/self/fd, for
// one stat; an older kernel has the folder listed, which costs a lookup for each descriptor (about
// 1 ms for a thousand connections).
std::optional<double> CountOpenFds() {
    struct stat folder {};
    if (stat("/proc/self/fd", &folder) != 0) return std::nullopt;
    if (folder.st_size > 0) return static_cast<double>(folder.st_size);
    struct Closer {
        void operator()(DIR* folder) const noexcept { closedir(folder); }
    };
    const std::unique_ptr<DIR, Closer> entries(opendir("/proc/self/fd"));
    if (!entries) return std::nullopt;
    double count = 0;
    while (const dirent* entry = readdir(entries.get())) {
        if (entry->d_name[0] != '.') ++count;
    }
    return count - 1;  // the descriptor that lists the folder
}

void SetGauge(prometheus::Registry& registry, const char* name, const char* help, double value) {
    prometheus::BuildGauge().Name(name).Help(help).Register(registry).Add({}).Set(value);
}

}  // namespace

std::vector<prometheus::MetricFamily> CollectProcessMetrics() {
    // A registry of the moment: the counter starts at zero and takes the whole CPU time at once.
    prometheus::Registry registry;
    if (const auto stat = ReadProcStat()) {
        prometheus::BuildCounter()
            .Name("process_cpu_seconds_total")
            .Help("Total user and system CPU time spent in seconds.")
            .Register(registry)
            .Add({})
            .Increment(stat->cpuSeconds);
        static const std::optional<double> bootTime = ReadBootTime();  // fixed while the system runs
        if (const auto& boot = bootTime) {
            SetGauge(registry, "process_start_time_seconds", "Start time of the process since unix epoch in seconds.",
                     *boot + stat->startSecondsAfterBoot);
        }
    }
    if (const auto memory = ReadMemoryBytes()) {
        SetGauge(registry, "process_virtual_memory_bytes", "Virtual memory size in bytes.", memory->first);
        SetGauge(registry, "process_resident_memory_bytes", "Resident memory size in bytes.", memory->second);
    }
    if (const auto fds = CountOpenFds()) {
        SetGauge(registry, "process_open_fds", "Number of open file descriptors.", *fds);
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        SetGauge(registry, "process_max_fds", "Maximum number of open file descriptors.",
                 static_cast<double>(limit.rlim_cur));
    }
    return registry.Collect();
}

}  // namespace omba::exporter
