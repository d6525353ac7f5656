// promtool, Prometheus' own checker, reads what the exporter serves.

#include "support/ServerProcess.h"
#include "support/Process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>


namespace {

// An absolute path, so the test does not depend on PATH.
constexpr char kPromtool[] = "/usr/bin/promtool";

TEST(ExporterPromtool, AcceptsProbesAndMetrics) {
    if (access(kPromtool, X_OK) != 0) GTEST_SKIP() << "promtool is not installed";
    // Port 0 lets the system choose a free port, and WaitForAddress gives back the address in use.
    // The feed has to be up first, because its address becomes part of the exporter's --feed
    // argument.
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
    // The six probes come before /metrics, so the last page checked is one served after probes
    // have run. Even the three-digit IMEI 000 must give a 200 page that promtool can read.
    for (const char* path : {"/probe?imei=351266000398976", "/probe?imei=351266000398977",
                             "/probe?imei=351266000398978", "/probe?imei=351266000399999",
                             "/probe?imei=351266000390000", "/probe?imei=000", "/metrics"}) {
        SCOPED_TRACE(path);
        const auto answer = client.Get(path);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200);
        const auto checked = omba::test::RunProcess(kPromtool, {"check", "metrics"}, answer->body);
        // Not a remark, on any page.
        EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err << "\n" << answer->body;
        // Both streams are joined, so a remark on either one fails the test even when the exit
        // code is 0.
        EXPECT_EQ(checked.out + checked.err, "") << answer->body;
    }
}

}  // namespace
