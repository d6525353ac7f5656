// Request heads that HTTP/1.1 refuses, sent as they are to both programs that serve through the
// HTTP front, the exporter and the demo feed: each is answered 400 on its head alone and its
// connection closed, so that what follows it on the connection is never read as a request.

#include "support/DemoFeed.h"
#include "support/LoopbackSocket.h"
#include "support/ServerProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using omba::test::LoopbackSocket;
using omba::test::ServerProcess;

constexpr char kDemoQuery[] =
    "/feed/CurrentValues.aspx?cc=OMBA&up=084E0343A0486FF05530DF6C705C8BB4&imei=351266000398976";

int StatusOf(const std::string& answer) {
    if (!answer.starts_with("HTTP/1.") || answer.size() < 12) return 0;
    return std::stoi(answer.substr(9, 3));
}

// The answers in what a connection received: their status lines, wherever the one before ended.
int AnswersIn(const std::string& received) {
    int answers = 0;
    for (std::size_t at = received.find("HTTP/1."); at != std::string::npos; at = received.find("HTTP/1.", at + 1)) {
        ++answers;
    }
    return answers;
}

struct Shape {
    const char* name;
    std::string head;  // the request, or what passes for one, up to where the next would start
    int status;        // of the first answer
    int answers;       // with the request that follows it on the connection: 1 when that is never read
};

// Each shape of request to `path`, a page the server serves.
std::vector<Shape> Shapes(const std::string& path) {
    const std::string get = "GET " + path + " HTTP/1.1\r\nHost: x\r\n";
    const std::string chunks = "3\r\nabc\r\n0\r\n\r\n";
    return {
        // Served, whatever follows.
        {"HTTP/1.1 with a Host", get + "\r\n", 200, 2},
        {"HTTP/1.0 without a Host", "GET " + path + " HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 200, 2},
        {"a chunked body", get + "Transfer-Encoding: chunked\r\n\r\n" + chunks, 200, 2},
        {"chunked in any case among empty elements", get + "Transfer-Encoding: , Chunked ,\r\n\r\n" + chunks, 200, 2},
        {"a folded line, taken as a space", get + "X-Folded: a\r\n b\r\n\r\n", 200, 2},
        {"an empty Host, the target having no authority", "GET " + path + " HTTP/1.1\r\nHost:\r\n\r\n", 200, 2},
        {"host in lower case, with a port and blanks around it", "GET " + path + " HTTP/1.1\r\nhost: \t127.0.0.1:9877 \r\n\r\n",
         200, 2},
        {"an IPv6 Host", "GET " + path + " HTTP/1.1\r\nHost: [::1]:9877\r\n\r\n", 200, 2},
        {"chunked after an empty line of Transfer-Encoding",
         get + "Transfer-Encoding:\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks, 200, 2},
        {"HEAD with a Host", "HEAD " + path + " HTTP/1.1\r\nHost: x\r\n\r\n", 200, 2},
        // Refused: the host.
        {"HTTP/1.1 without a Host", "GET " + path + " HTTP/1.1\r\n\r\n", 400, 1},
        {"two Host fields", get + "Host: x\r\n\r\n", 400, 1},
        {"HTTP/1.0 with two Host fields",
         "GET " + path + " HTTP/1.0\r\nHost: x\r\nHost: y\r\nConnection: keep-alive\r\n\r\n", 400, 1},
        {"two Host fields, one empty", get + "Host:\r\n\r\n", 400, 1},
        {"two hosts in one field", "GET " + path + " HTTP/1.1\r\nHost: x, y\r\n\r\n", 400, 1},
        {"a Host folded onto two lines", "GET " + path + " HTTP/1.1\r\nHost: x\r\n y\r\n\r\n", 400, 1},
        {"a Host with a path", "GET " + path + " HTTP/1.1\r\nHost: x/y\r\n\r\n", 400, 1},
        {"a Host with user information", "GET " + path + " HTTP/1.1\r\nHost: user@x\r\n\r\n", 400, 1},
        {"HEAD without a Host", "HEAD " + path + " HTTP/1.1\r\n\r\n", 400, 1},
        // Its head decides, not its body: a chunk past the bound of a request's size would be 413.
        {"no Host, and a chunk past the bound",
         "GET " + path + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffff\r\n", 400, 1},
        // Refused: a body whose length is in doubt.
        {"gzip", get + "Transfer-Encoding: gzip\r\n\r\n", 400, 1},
        {"chunked, then gzip", get + "Transfer-Encoding: chunked, gzip\r\n\r\n", 400, 1},
        {"xchunked", get + "Transfer-Encoding: xchunked\r\n\r\n", 400, 1},
        {"identity", get + "Transfer-Encoding: identity\r\n\r\n", 400, 1},
        {"chunked twice", get + "Transfer-Encoding: chunked, chunked\r\n\r\n" + chunks, 400, 1},
        {"chunked twice, on lines of their own",
         get + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks, 400, 1},
        {"a coding with a quoted comma", get + "Transfer-Encoding: gzip;q=\"a,b\", chunked\r\n\r\n" + chunks, 400, 1},
        {"Transfer-Encoding in HTTP/1.0",
         "GET " + path + " HTTP/1.0\r\nTransfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n" + chunks, 400, 1},
        {"Content-Length and Transfer-Encoding", get + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks,
         400, 1},
        {"two Content-Length values", get + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400, 1},
        {"an empty Transfer-Encoding", get + "Transfer-Encoding:\r\n\r\n", 400, 1},
        {"chunked between tabs, then gzip on a line of its own",
         get + "Transfer-Encoding:\tchunked\t\r\nTransfer-Encoding: gzip\r\n\r\n" + chunks, 400, 1},
        {"Transfer-Encoding in HTTP/1.0, empty",
         "GET " + path + " HTTP/1.0\r\nTransfer-Encoding:\r\nConnection: keep-alive\r\n\r\n", 400, 1},
        // Refused: not an HTTP/1.1 head.
        {"a space before the colon", get + "X-Spaced : x\r\n\r\n", 400, 1},
        {"bare LF line ends", "GET " + path + " HTTP/1.1\nHost: x\n\n", 400, 1},
        {"an HTTP/0.9 request line", "GET " + path + "\r\n\r\n", 400, 1},
        {"the HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 400, 1},
    };
}

struct Served {
    const char* name;
    int port;
    std::string path;
};

TEST(HttpFrontFraming, BothServersRefuseTheHeadsHttp11Refuses) {
    const omba::test::RunningDemoFeed demo = omba::test::StartDemoFeed(OMBA_DEMO_FEED_PROGRAM);
    ServerProcess exporter(OMBA_EXPORTER_PROGRAM,
                           {"--listen", "127.0.0.1:0", "--company", "OMBA", "--user", "guest", "--feed",
                            "http://127.0.0.1:" + std::to_string(demo.port) + "/feed/CurrentValues.aspx"},
                           {{"OMBATELVORAXML_EXPORTER_PASSWORD", ""}});
    const std::string address = exporter.WaitForAddress();
    ASSERT_NE(address, "") << exporter.Errors();
    const Served servers[] = {{"exporter", omba::test::PortOf(address), "/metrics"}, {"demo feed", demo.port, kDemoQuery}};
    for (const Served& server : servers) {
        SCOPED_TRACE(server.name);
        // A request that ends the connection once answered: when it is read at all, it is answered.
        const std::string next = "GET " + server.path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        for (const Shape& shape : Shapes(server.path)) {
            SCOPED_TRACE(shape.name);
            LoopbackSocket socket(server.port);
            ASSERT_TRUE(socket.Send(shape.head + next));
            const std::string received = socket.ReadToEnd(20s);
            EXPECT_EQ(StatusOf(received), shape.status) << received.substr(0, 200);
            EXPECT_EQ(AnswersIn(received), shape.answers) << received.substr(0, 200);
            EXPECT_FALSE(socket.StillOpen());
        }
    }
}

}  // namespace
