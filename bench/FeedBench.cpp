// Speed and memory of the report composition and the digest, each against the library that does
// the underlying work, measured in the same run.

#include "LargeDocument.h"
#include "omba/feed/ComposeReport.h"
#include "omba/feed/Md5.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <malloc.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <new>
#include <string>
#include <vector>

namespace {

// ---- Heap accounting: every operator new and every libxml2 allocation is counted. ----

std::atomic<long long> gInUse{0};
std::atomic<long long> gPeak{0};

void Count(void* p) {
    if (p == nullptr) return;
    const long long now = gInUse += static_cast<long long>(malloc_usable_size(p));
    long long peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
}
void Uncount(void* p) {
    if (p != nullptr) gInUse -= static_cast<long long>(malloc_usable_size(p));
}

void* CountedMalloc(size_t size) {
    void* p = std::malloc(size);
    Count(p);
    return p;
}
void CountedFree(void* p) {
    Uncount(p);
    std::free(p);
}
void* CountedRealloc(void* p, size_t size) {
    Uncount(p);
    void* q = std::realloc(p, size);
    Count(q != nullptr ? q : p);
    return q;
}
char* CountedStrdup(const char* s) {
    const size_t n = std::strlen(s) + 1;
    char* p = static_cast<char*>(CountedMalloc(n));
    if (p != nullptr) std::memcpy(p, s, n);
    return p;
}

long long ResetPeak() {
    gPeak = gInUse.load();
    return gInUse.load();
}

}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    Count(p);
    return p;
}
void operator delete(void* p) noexcept {
    Uncount(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Uncount(p);
    std::free(p);
}

namespace {

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                              XML_PARSE_BIG_LINES | XML_PARSE_COMPACT;

const std::string& Document() {
    static const std::string document = omba::bench::LargeFeedDocument();
    return document;
}

double Milliseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void ParseAndFreeWithLibxml2(const std::string& xml) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, kParseOptions);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
}

// ComposeReport and libxml2's own parse and free of the same text, measured in turns within each
// iteration (in alternating order) so that drift of the machine touches both alike. The manual
// time is ComposeReport's; the counters give libxml2's time and the ratio.
void BM_ComposeReportAgainstLibxml2(benchmark::State& state) {
    const std::string& xml = Document();
    double composeTotal = 0;
    double libxml2Total = 0;
    bool composeFirst = false;
    for (auto _ : state) {
        composeFirst = !composeFirst;
        double compose = 0;
        double libxml2 = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = std::chrono::steady_clock::now();
            if ((turn == 0) == composeFirst) {
                std::string report = omba::ComposeReport(xml);
                benchmark::DoNotOptimize(report);
                compose = Milliseconds(std::chrono::steady_clock::now() - start);
            } else {
                ParseAndFreeWithLibxml2(xml);
                libxml2 = Milliseconds(std::chrono::steady_clock::now() - start);
            }
        }
        state.SetIterationTime(compose / 1000.0);
        composeTotal += compose;
        libxml2Total += libxml2;
    }
    state.counters["libxml2_ms"] = libxml2Total / static_cast<double>(state.iterations());
    state.counters["ratio"] = composeTotal / libxml2Total;
}
BENCHMARK(BM_ComposeReportAgainstLibxml2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

const std::vector<std::uint8_t>& Message() {
    static const std::vector<std::uint8_t> message(256u << 20, 0x5A);
    return message;
}

// DigestBytes and OpenSSL's EVP MD5 over the same 256 MiB, in turns as above.
void BM_DigestBytesAgainstEvp(benchmark::State& state) {
    const auto& message = Message();
    // The whole 256 MiB is over the digest's limit by a hair; both digest the largest accepted prefix.
    const auto count = static_cast<std::int32_t>(std::min<std::size_t>(message.size(), omba::kDigestMessageLimit - 1));
    double digestTotal = 0;
    double evpTotal = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::string digest = omba::DigestBytes(message, count);
        benchmark::DoNotOptimize(digest);
        const double ours = Milliseconds(std::chrono::steady_clock::now() - start);

        start = std::chrono::steady_clock::now();
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(message.data(), static_cast<std::size_t>(count), md, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(md);
        const double evp = Milliseconds(std::chrono::steady_clock::now() - start);

        state.SetIterationTime(ours / 1000.0);
        digestTotal += ours;
        evpTotal += evp;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.counters["evp_ms"] = evpTotal / static_cast<double>(state.iterations());
    state.counters["ratio"] = digestTotal / evpTotal;
}
BENCHMARK(BM_DigestBytesAgainstEvp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void ReportMemory() {
    const std::string& xml = Document();
    const long long before = ResetPeak();
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, kParseOptions);
    const long long documentBytes = gInUse - before;
    xmlFreeDoc(doc);

    const long long start = ResetPeak();
    std::string report = omba::ComposeReport(xml);
    const long long composePeak = gPeak - start;
    const long long reportBytes = static_cast<long long>(report.size());

    std::printf("\nMemory: libxml2 document %.1f MB, report %.1f MB, ComposeReport peak %.1f MB\n",
                documentBytes / 1e6, reportBytes / 1e6, composePeak / 1e6);
    std::printf("ratio ComposeReport peak / (document + report) = %.3f (goal <= 1.2)\n",
                static_cast<double>(composePeak) / static_cast<double>(documentBytes + reportBytes));
}

}  // namespace

int main(int argc, char** argv) {
    xmlMemSetup(CountedFree, CountedMalloc, CountedRealloc, CountedStrdup);
    xmlInitParser();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nGoals: ComposeReport / libxml2 parse and free <= 1.25; DigestBytes / EVP MD5 <= 1.10 (the ratio columns)\n");
    ReportMemory();
    benchmark::Shutdown();
    return 0;
}
