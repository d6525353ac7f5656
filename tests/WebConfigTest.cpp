// The exporter's --web-config file and --stations list as they are read: what is taken, what is
// refused and why, and where relative paths lead.

#include "StationList.h"
#include "WebConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr char kHash[] = "$2y$10$EeXBwik5ShqQiCxuQS3.L.h8f.ogx1TpOHLgLssWvXRezhJCLxQG2";

class WebConfigFolder : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::filesystem::temp_directory_path() / ("omba-web-config-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_ / "tls");
        for (const char* name : {"server.pem", "server.key", "tls/server.pem", "tls/server.key"}) std::ofstream(folder_ / name) << "x";
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }
    static std::string In(const std::string& name) { return (folder_ / name).string(); }
    static inline std::filesystem::path folder_;
};

struct ConfigCase {
    const char* name;
    std::string text;
    bool parses;
    std::string errorHolds;  // when it does not parse
    std::string certFile;    // when it parses with TLS: the path under the folder (absolute when it starts with /)
    std::size_t users;
};

void PrintTo(const ConfigCase& c, std::ostream* os) {
    *os << c.name;
}

class WebConfigCases : public WebConfigFolder, public testing::WithParamInterface<ConfigCase> {};

TEST_P(WebConfigCases, AreTakenOrRefusedWithAReason) {
    const ConfigCase& c = GetParam();
    std::string error;
    const auto config = omba::exporter::ParseWebConfig(c.text, folder_.string(), error);
    ASSERT_EQ(config.has_value(), c.parses) << error;
    if (!c.parses) {
        EXPECT_NE(error.find(c.errorHolds), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(config->users.size(), c.users);
    if (c.certFile.empty()) {
        EXPECT_FALSE(config->tls);
    } else {
        ASSERT_TRUE(config->tls);
        EXPECT_EQ(config->tls->certFile, In(c.certFile));
    }
}

const std::string kGood = std::string("tls_server_config:\n  cert_file: server.pem\n  key_file: server.key\n"
                                      "basic_auth_users:\n  prometheus: ") + kHash + "\n  other: '" + kHash + "'\n";

INSTANTIATE_TEST_SUITE_P(
    Files, WebConfigCases,
    testing::Values(
        ConfigCase{"Good", kGood, true, "", "server.pem", 2},
        ConfigCase{"Empty", "", true, "", "", 0},
        ConfigCase{"UsersOnly", std::string("basic_auth_users:\n  prometheus: ") + kHash + "\n", true, "", "", 1},
        ConfigCase{"RelativeToTheFolder", "tls_server_config:\n  cert_file: tls/server.pem\n  key_file: ./tls/server.key\n",
                   true, "", "tls/server.pem", 0},
        ConfigCase{"UnknownKey", kGood + "http_server_config:\n  http2: false\n", false, "unknown key http_server_config", "", 0},
        ConfigCase{"UnknownTlsKey", "tls_server_config:\n  cert_file: server.pem\n  key_file: server.key\n  client_ca_file: ca.pem\n",
                   false, "unknown key client_ca_file in tls_server_config", "", 0},
        ConfigCase{"BadYaml", "tls_server_config: [\n  cert_file: server.pem\n", false, "does not parse", "", 0},
        ConfigCase{"NotAMap", "- tls_server_config\n", false, "must be a map", "", 0},
        ConfigCase{"MissingCert", "tls_server_config:\n  key_file: server.key\n", false, "cert_file is missing", "", 0},
        ConfigCase{"MissingKey", "tls_server_config:\n  cert_file: server.pem\n", false, "key_file is missing", "", 0},
        ConfigCase{"CertNotThere", "tls_server_config:\n  cert_file: nowhere.pem\n  key_file: server.key\n", false,
                   "nowhere.pem cannot be read", "", 0},
        ConfigCase{"PlainPassword", "basic_auth_users:\n  prometheus: secret\n", false, "not a bcrypt hash", "", 0},
        ConfigCase{"Md5Hash", "basic_auth_users:\n  prometheus: $1$abcdefgh$0123456789abcdefghijkl\n", false,
                   "not a bcrypt hash", "", 0}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

TEST_F(WebConfigFolder, AnAbsolutePathStaysAsItIs) {
    std::string error;
    const std::string text = "tls_server_config:\n  cert_file: " + In("tls/server.pem") + "\n  key_file: server.key\n";
    const auto config = omba::exporter::ParseWebConfig(text, "/nonexistent", error);
    EXPECT_FALSE(config) << "the key is relative to /nonexistent";
    const auto read = omba::exporter::ParseWebConfig(text, folder_.string(), error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->tls->certFile, In("tls/server.pem"));
    EXPECT_EQ(read->tls->keyFile, In("server.key"));
}

// A file read from disk: its relative paths are from its own folder, not from the working one.
TEST_F(WebConfigFolder, AFileReadsPathsFromItsOwnFolder) {
    std::ofstream(folder_ / "tls" / "web.yml") << "tls_server_config:\n  cert_file: server.pem\n  key_file: server.key\n";
    std::string error;
    const auto config = omba::exporter::ReadWebConfig(In("tls/web.yml"), error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->tls->certFile, In("tls/server.pem"));
    EXPECT_FALSE(omba::exporter::ReadWebConfig(In("none.yml"), error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

TEST(StationList, TakesOneImeiALineWithCommentsAndBlankLines) {
    std::string error;
    const auto list = omba::exporter::StationList::Parse("# the plant's stations\n351266000398976\n\n  351266000398977  # pump\r\n\t\n", error);
    ASSERT_TRUE(list) << error;
    EXPECT_EQ(list->size(), 2u);
    EXPECT_TRUE(list->Allows("351266000398976"));
    EXPECT_TRUE(list->Allows("351266000398977"));
    EXPECT_FALSE(list->Allows("351266000398978"));
    EXPECT_FALSE(list->Allows(""));
    EXPECT_FALSE(omba::exporter::StationList::Parse("351266000398976 351266000398977\n", error));
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    EXPECT_FALSE(omba::exporter::StationList::Read("/nonexistent/stations", error));
}

}  // namespace
