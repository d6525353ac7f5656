// Speed of the report composition and of the digest, each against the library that does the
// comparable work, measured in the same run.

#include "DigestBytes.h"
#include "LargeDocument.h"
#include "omba/feed/Md5.h"
#include "omba/feed/Report.h"

#include <benchmark/benchmark.h>
#define XML_DTD 1
#include <expat.h>
#include <libxml/parser.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                              XML_PARSE_BIG_LINES | XML_PARSE_COMPACT;

const std::string& Document() {
    static const std::string document = omba::documents::LargeFeedDocument();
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

// ComposeReport and another pass over the same text, measured in turns within each iteration
// (in alternating order) so that drift of the machine touches both alike. The manual time is
// ComposeReport's; the counters give the other pass's time (as `name`) and the ratio.
template <typename OtherPass>
void ComposeReportAgainst(benchmark::State& state, const char* name, OtherPass other) {
    const std::string& xml = Document();
    double composeTotal = 0;
    double otherTotal = 0;
    bool composeFirst = false;
    for (auto _ : state) {
        composeFirst = !composeFirst;
        double compose = 0;
        double otherTime = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = std::chrono::steady_clock::now();
            if ((turn == 0) == composeFirst) {
                std::string report = omba::ComposeReport(xml);
                benchmark::DoNotOptimize(report);
                compose = Milliseconds(std::chrono::steady_clock::now() - start);
            } else {
                other(xml);
                otherTime = Milliseconds(std::chrono::steady_clock::now() - start);
            }
        }
        state.SetIterationTime(compose / 1000.0);
        composeTotal += compose;
        otherTotal += otherTime;
    }
    state.counters[name] = otherTotal / static_cast<double>(state.iterations());
    state.counters["ratio"] = composeTotal / otherTotal;
}

// ComposeReport against libxml2's own parse and free of the same text.
void BM_ComposeReportAgainstLibxml2(benchmark::State& state) {
    ComposeReportAgainst(state, "libxml2_ms", ParseAndFreeWithLibxml2);
}
BENCHMARK(BM_ComposeReportAgainstLibxml2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// Expat's own pass over the text, set up as the reader sets it up (namespaces with triplets, no
// parameter entities, the amplification limit, every handler the reader registers) but with
// handlers that do nothing, fed in the reader's 4 MiB pieces: the floor of ComposeReport.
void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}
void XMLCALL NoText(void*, const XML_Char*, int) {}
void XMLCALL NoSkipped(void*, const XML_Char*, int) {}
void XMLCALL NoNamespace(void*, const XML_Char*, const XML_Char*) {}
int XMLCALL NoStandalone(void*) {
    return XML_STATUS_OK;
}
void XMLCALL NoEntity(void*, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                      const XML_Char*, const XML_Char*) {}
int XMLCALL NoExternal(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    return XML_STATUS_ERROR;
}

void ExpatPass(const std::string& xml) {
    XML_Parser parser = XML_ParserCreateNS("UTF-8", '\xFF');
    XML_SetReturnNSTriplet(parser, XML_TRUE);
    XML_SetElementHandler(parser, NoStart, NoEnd);
    XML_SetCharacterDataHandler(parser, NoText);
    XML_SetSkippedEntityHandler(parser, NoSkipped);
    XML_SetExternalEntityRefHandler(parser, NoExternal);
    XML_SetStartNamespaceDeclHandler(parser, NoNamespace);
    XML_SetNotStandaloneHandler(parser, NoStandalone);
    XML_SetEntityDeclHandler(parser, NoEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 10.0f);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 1u << 20);
    constexpr std::size_t kPiece = 4u << 20;
    for (std::size_t at = 0; at < xml.size(); at += kPiece) {
        const std::size_t size = std::min(kPiece, xml.size() - at);
        XML_Parse(parser, xml.data() + at, static_cast<int>(size), at + size == xml.size() ? XML_TRUE : XML_FALSE);
    }
    XML_ParserFree(parser);
}

// ComposeReport against expat's own pass, in turns as above (goal: at most 1.15).
void BM_ComposeReportAgainstExpat(benchmark::State& state) {
    ComposeReportAgainst(state, "expat_ms", ExpatPass);
}
BENCHMARK(BM_ComposeReportAgainstExpat)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

const std::vector<std::uint8_t>& Message() {
    static const std::vector<std::uint8_t> message(256u << 20, 0x5A);
    return message;
}

// DigestBytes (nettle's MD5) and OpenSSL's EVP MD5 over the same 256 MiB, in turns as above.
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

// Answers built to cost far more than their size, each timed once through ComposeReport: they
// end with a report or a failure in about linear time.
void ReportHostileAnswers() {
    const auto tagWith = [](int attributes) {
        std::string tag = "<Feed><Impianto n=\"P\"";
        for (int i = 0; i < attributes; ++i) tag += " a" + std::to_string(i) + "=\"\"";
        return tag + "><Campionamento>t</Campionamento></Impianto></Feed>";
    };
    const auto emptyEntities = [](std::size_t bytes) {
        std::string body = "<!DOCTYPE Feed [<!ENTITY e \"\">]><Feed><Impianto a=\"P\"><Campionamento>";
        for (std::size_t i = 0; i < bytes / 3; ++i) body += "&e;";
        return body + "</Campionamento></Impianto></Feed>";
    };
    const auto bigEntity = [] {
        std::string refs;
        for (int i = 0; i < 10'000; ++i) refs += "&big;";
        return "<!DOCTYPE Feed [<!ENTITY big \"" + std::string(100'000, 'x') +
               "\">]><Feed><Impianto a=\"P\"><Campionamento>" + refs + "</Campionamento></Impianto></Feed>";
    };
    struct Case {
        const char* what;
        std::string body;
        double goalMs;
    };
    const Case cases[] = {
        {"a start tag of 100,000 attributes", tagWith(100'000), 2000},
        {"a start tag of 200,000 attributes", tagWith(200'000), 4000},
        {"a 100 kB entity referenced 10,000 times", bigEntity(), 0},
        {"64 MiB of references to an empty entity", emptyEntities(64u << 20), 0},
    };
    std::printf("\nHostile answers, ComposeReport once each:\n");
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        std::string outcome = "a report";
        try {
            benchmark::DoNotOptimize(omba::ComposeReport(c.body));
        } catch (const std::exception& error) {
            outcome = std::string("a failure: ") + std::string(error.what()).substr(0, 60);
        }
        const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
        std::printf("  %s (%.1f MB): %.0f ms, %s", c.what, c.body.size() / 1e6, ms, outcome.c_str());
        if (c.goalMs > 0) std::printf(" (goal <= %.0f ms)", c.goalMs);
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    xmlInitParser();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nGoals (the ratio columns): ComposeReport / libxml2 parse and free <= 0.45; "
                "ComposeReport / expat's own pass <= 1.15; DigestBytes / EVP MD5 <= 1.10\n"
                "Memory is measured on the whole command line: bench/process.\n");
    ReportHostileAnswers();
    benchmark::Shutdown();
    return 0;
}
