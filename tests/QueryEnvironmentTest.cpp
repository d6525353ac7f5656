// What the query takes from its surroundings: its total time, a proxy from the environment,
// private certificate authorities, and the base address itself.

#include "omba/feed/Report.h"
#include "omba/feed/Query.h"
#include "support/LoopbackServer.h"
#include "support/Process.h"
#include "support/RawServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using omba::test::RawConnection;
using omba::test::RawServer;

constexpr char kError[] = "Si \u00e8 verificato un errore: ";
constexpr char kPlant[] = "<Feed><Impianto a=\"P\"><Campionamento>t</Campionamento></Impianto></Feed>";

// Sets an environment variable for as long as it lives, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (previous_) {
            setenv(name_, previous_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> previous_;
};

omba::QueryOutcome Query(const std::string& base, std::chrono::milliseconds totalTime = omba::kDefaultQueryTotalTime) {
    omba::QueryOptions options;
    options.feedBaseAddress = base;
    options.limits.totalTime = totalTime;
    return omba::QueryStation(omba::MakeCredentials("OMBA", "guest", ""), "351266000398976", options);
}

// A body that drips at five bytes a second keeps above the low-speed rule forever; the total time
// ends the query all the same.
TEST(QueryTime, ADrippingBodyEndsAtTheTotalTime) {
    RawServer server([](RawConnection& c) {
        c.ReadRequest();
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        for (int i = 0; i < 100 && !c.stopping(); ++i) {
            if (!c.Send("<")) break;
            c.Pause(200ms);
        }
    });
    const omba::QueryOutcome outcome = Query(server.Url(), 1500ms);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, omba::Outcome::Transport);
    EXPECT_EQ(outcome.failure->warning.rfind(std::string(kError) +
                                                 "la richiesta non si \u00e8 conclusa entro il tempo massimo di 1,5 secondi",
                                             0),
              0u)
        << outcome.failure->warning;
}

TEST(QueryTime, IsTwoMinutesUnlessAskedOtherwise) {
    EXPECT_EQ(omba::QueryOptions{}.limits.totalTime, 120s);
}

class ProxySecret : public testing::TestWithParam<const char*> {};

// A proxy address with credentials that curl cannot use: its password never reaches the warning.
TEST_P(ProxySecret, NeverReachesTheWarning) {
    const ScopedVariable proxy("http_proxy", std::string(GetParam()));
    const ScopedVariable noProxy("no_proxy", std::nullopt);
    const ScopedVariable noProxyUpper("NO_PROXY", std::nullopt);
    const omba::QueryOutcome outcome = Query("http://127.0.0.1:9/feed/CurrentValues.aspx", 5s);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->warning.rfind(kError, 0), 0u);
    EXPECT_EQ(outcome.failure->warning.find("s3cretPW"), std::string::npos) << outcome.failure->warning;
}

INSTANTIATE_TEST_SUITE_P(Query, ProxySecret,
                         testing::Values("http://user:s3cretPW@bad host:99", "http://user:s3cretPW@127.0.0.1:99999",
                                         "http://user:s3cretPW@[::1", "http://user:s3cretPW@[::1]:x",
                                         "socks9://user:s3cretPW@127.0.0.1:1", "http://user:s3cretPW/x@127.0.0.1:1",
                                         "http://user:s3cretPW?x@127.0.0.1:1", "http://user:s3cretPW#x@127.0.0.1:1",
                                         "http://user:x s3cretPW@127.0.0.1:1"));

TEST(QueryAddress, ABaseAddressWithAFragmentIsRefusedBeforeAnyRequest) {
    omba::test::LoopbackServer server;
    server.AnswerWith(200, kPlant);
    const omba::QueryOutcome outcome = Query(server.Url() + "#sezione");
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->warning.rfind(std::string(kError) + "indirizzo del servizio non valido", 0), 0u)
        << outcome.failure->warning;
    EXPECT_TRUE(server.requests().empty());
}

// A certificate authority of the test's own, a server certificate for 127.0.0.1 that it signs, and
// a second authority that signs nothing the server shows.
class PrivateAuthority : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::filesystem::temp_directory_path() / ("omba-ca-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_ / "certs");
        const std::string d = dir_.string();
        const std::string script =
            "set -e; cd '" + d + "'\n"
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=OmbaTestCA 2>/dev/null\n"
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 -subj /CN=Other 2>/dev/null\n"
            "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 2>/dev/null\n"
            "printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext\n"
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
            "-extfile san.ext 2>/dev/null\n"
            "cp ca.pem certs/ && openssl rehash certs\n";
        const auto result = omba::test::RunProcess("/bin/sh", {"-c", script});
        made_ = result.exitCode == 0;
        if (!made_) std::cerr << result.err;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    void SetUp() override {
        if (!made_) GTEST_SKIP() << "openssl could not make the certificates";
    }

    static std::string File(const char* name) { return (dir_ / name).string(); }

    static inline std::filesystem::path dir_;
    static inline bool made_ = false;
};

struct AuthorityCase {
    const char* name;
    std::optional<std::string> bundle, certFile, certDir;  // file names under the test folder
    bool verifies;
};

class CertificateAuthorities : public PrivateAuthority, public testing::WithParamInterface<AuthorityCase> {};

TEST_P(CertificateAuthorities, AreTakenFromTheEnvironmentAsCurlTakesThem) {
    httplib::SSLServer server(File("server.pem").c_str(), File("server.key").c_str());
    server.Get(".*", [](const httplib::Request&, httplib::Response& response) { response.set_content(kPlant, "text/xml"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    for (int i = 0; i < 500 && !server.is_running(); ++i) std::this_thread::sleep_for(2ms);

    const auto path = [](const std::optional<std::string>& name) -> std::optional<std::string> {
        if (!name) return std::nullopt;
        return name->empty() ? *name : File(name->c_str());
    };
    const AuthorityCase& c = GetParam();
    const ScopedVariable bundle("CURL_CA_BUNDLE", path(c.bundle));
    const ScopedVariable certFile("SSL_CERT_FILE", path(c.certFile));
    const ScopedVariable certDir("SSL_CERT_DIR", path(c.certDir));
    const omba::QueryOutcome outcome = Query("https://127.0.0.1:" + std::to_string(port) + "/feed/CurrentValues.aspx", 10s);
    server.stop();
    thread.join();

    if (c.verifies) {
        ASSERT_TRUE(outcome.snapshot) << outcome.failure->warning;
        EXPECT_EQ(outcome.snapshot->plantLabel, "P");
    } else {
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind, omba::Outcome::Transport) << outcome.failure->warning;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Query, CertificateAuthorities,
    testing::Values(AuthorityCase{"TheSystemStoreDoesNotKnowIt", std::nullopt, std::nullopt, std::nullopt, false},
                    AuthorityCase{"CurlCaBundle", "ca.pem", std::nullopt, std::nullopt, true},
                    AuthorityCase{"SslCertFile", std::nullopt, "ca.pem", std::nullopt, true},
                    AuthorityCase{"SslCertDir", std::nullopt, std::nullopt, "certs", true},
                    AuthorityCase{"CurlCaBundleComesFirst", "other.pem", "ca.pem", std::nullopt, false},
                    AuthorityCase{"AFileThatIsSetReplacesTheSystemStore", std::nullopt, "other.pem", std::nullopt, false},
                    AuthorityCase{"AnEmptyVariableCountsAsNotSet", "", "ca.pem", std::nullopt, true}),
    [](const testing::TestParamInfo<AuthorityCase>& info) { return std::string(info.param.name); });

}  // namespace
