// promtool, Prometheus' own checker, reads what the exporter serves.

#include "support/ServerProcess.h"
#include "support/Process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <sstream>

namespace {

constexpr char kPromtool[] = "/usr/bin/promtool";

// promtool's lint asks that no name hold a metric type's word; the station's counters are named
// omba_counter and omba_counter_partial all the same (they are gauges, as stations reset them),
// and that one remark about them is all that may be said.
bool OnlyTheCounterNames(const std::string& remarks) {
    std::istringstream lines(remarks);
    std::string line;
    while (std::getline(lines, line)) {
        if (line != "omba_counter metric name should not include type 'counter'" &&
            line != "omba_counter_partial metric name should not include type 'counter'") {
            return false;
        }
    }
    return true;
}

TEST(ExporterPromtool, AcceptsProbesAndMetrics) {
    if (access(kPromtool, X_OK) != 0) GTEST_SKIP() << "promtool is not installed";
    omba::test::ServerProcess demo(OMBA_DEMO_FEED_PROGRAM, {"--listen", "127.0.0.1:0"});
    const std::string feed = demo.WaitForAddress();
    ASSERT_NE(feed, "");
    omba::test::ServerProcess exporter(OMBA_EXPORTER_PROGRAM,
                                      {"--listen", "127.0.0.1:0", "--company", "OMBA", "--user", "guest", "--feed",
                                       feed + "/feed/CurrentValues.aspx"},
                                      {{"OMBATELVORAXML_EXPORTER_PASSWORD", ""}});
    const std::string address = exporter.WaitForAddress();
    ASSERT_NE(address, "");
    httplib::Client client(address);
    client.set_read_timeout(std::chrono::seconds(30));
    for (const char* path : {"/probe?imei=351266000398976", "/probe?imei=351266000398977",
                             "/probe?imei=351266000398978", "/probe?imei=351266000399999",
                             "/probe?imei=351266000390000", "/probe?imei=000", "/metrics"}) {
        SCOPED_TRACE(path);
        const auto answer = client.Get(path);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200);
        const auto checked = omba::test::RunProcess(kPromtool, {"check", "metrics"}, answer->body);
        // 0: no remark; 3: lint remarks only (a malformed exposition gives 1).
        EXPECT_TRUE(checked.exitCode == 0 || (checked.exitCode == 3 && OnlyTheCounterNames(checked.out + checked.err)))
            << checked.exitCode << ": " << checked.out << checked.err << "\n" << answer->body;
    }
}

}  // namespace
