// The probe as the exporter's front calls it: a deadline and a stop token, the page whole with its
// outcome, the duration last, and the probe counted in /metrics.

#include "ProbeService.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ranges>
#include <stop_token>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using omba::test::LoopbackServer;

constexpr char kDocument[] =
    "<Feed><Impianto nome=\"Pozzo Nord\"><Campionamento>06/07/06 10:15</Campionamento>"
    "<IngressoDigitale nome=\"Pompa\"><Valore>1</Valore></IngressoDigitale></Impianto></Feed>";

class ProbeService : public testing::Test {
protected:
    ProbeService() : log(devNull.fd, "test") {}

    omba::exporter::ProbeService Service(const std::string& feed) {
        omba::exporter::FeedAccess access;
        access.feedBaseAddress = feed;
        access.credentials = omba::MakeCredentials("OMBA", "guest", "");
        return omba::exporter::ProbeService(access, log);
    }

    static std::string LastLine(const std::string& page) {
        const std::size_t end = page.size() - 1;
        return page.substr(page.rfind('\n', end - 1) + 1);
    }

    // Closed after the log, which writes to it until it goes.
    struct DevNull {
        int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        ~DevNull() { close(fd); }
    } devNull;
    omba::LogWriter log;
};

TEST_F(ProbeService, AnswersThePageWithItsOutcomeAndTheDurationLast) {
    LoopbackServer feed;
    feed.AnswerWith(200, kDocument);
    auto service = Service(feed.Url());
    const omba::exporter::ProbeResult result = service.Probe("1", Clock::now() + std::chrono::seconds(5), {});
    EXPECT_EQ(omba::OutcomeName(result.outcome), "success");
    EXPECT_NE(result.page.find("\nomba_digital_input{index=\"1\",name=\"Pompa\"} 1\n"), std::string::npos);
    EXPECT_EQ(LastLine(result.page).rfind("omba_probe_duration_seconds ", 0), 0u) << result.page;
    EXPECT_NE(service.RenderMetrics().find("omba_exporter_probes_total 1\n"), std::string::npos);
}

TEST_F(ProbeService, TheDeadlineAndTheStopTokenCutTheProbe) {
    LoopbackServer feed;
    feed.Answer([&feed](const httplib::Request&, httplib::Response& response) {
        for (int i = 0; i < 500 && !feed.stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        response.set_content(kDocument, "text/xml");
    });
    auto service = Service(feed.Url());
    auto start = Clock::now();
    auto result = service.Probe("1", start + std::chrono::milliseconds(300), {});
    EXPECT_EQ(omba::OutcomeName(result.outcome), "transport");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));

    std::stop_source stop;
    std::jthread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    start = Clock::now();
    result = service.Probe("1", start + std::chrono::seconds(30), stop.get_token());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    // Cut because the exporter stops: nobody waits for the page, and it counts as no failure of the feed.
    EXPECT_EQ(result.page, "");
    EXPECT_NE(service.RenderMetrics().find("omba_exporter_probe_failures_total{reason=\"transport\"} 1\n"), std::string::npos);
}

// Memory that runs out while the request's address is built is the exporter's own failure, not
// the feed's: curl will not escape a value whose encoding passes 24,000,000 bytes.
TEST_F(ProbeService, CountsMemoryForTheAddressAsLocal) {
    auto service = Service("http://127.0.0.1:1/f");
    const omba::exporter::ProbeResult result = service.Probe(std::string(8'000'000, ' '), Clock::now() + std::chrono::seconds(5), {});
    EXPECT_EQ(omba::OutcomeName(result.outcome), "local");
    EXPECT_NE(result.page.find("\nomba_probe_failure{reason=\"local\"} 1\n"), std::string::npos) << result.page;
    const std::string metrics = service.RenderMetrics();
    EXPECT_NE(metrics.find("omba_exporter_probe_failures_total{reason=\"local\"} 1\n"), std::string::npos);
    EXPECT_NE(metrics.find("omba_exporter_probe_failures_total{reason=\"transport\"} 0\n"), std::string::npos);
}

// Every outcome is on /metrics from the start, at zero.
TEST_F(ProbeService, ShowsEveryOutcomeFromTheStart) {
    auto service = Service("http://127.0.0.1:1/f");
    const std::string metrics = service.RenderMetrics();
    EXPECT_NE(metrics.find("\nomba_exporter_probes_total 0\n"), std::string::npos);
    for (const std::string_view outcome : omba::kOutcomes | std::views::transform(omba::OutcomeName)) {
        if (outcome == "success") continue;
        EXPECT_NE(metrics.find("omba_exporter_probe_failures_total{reason=\"" + std::string(outcome) + "\"} 0\n"),
                  std::string::npos)
            << outcome;
    }
    EXPECT_NE(metrics.find("\nomba_exporter_log_lines_dropped_total 0\n"), std::string::npos);
}

}  // namespace
