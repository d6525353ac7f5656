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
        // The files are named, not opened, when the text is parsed.
        ConfigCase{"CertNotThere", "tls_server_config:\n  cert_file: nowhere.pem\n  key_file: server.key\n", true, "",
                   "nowhere.pem", 0},
        ConfigCase{"UserTwice", std::string("basic_auth_users:\n  prometheus: ") + kHash + "\n  prometheus: " + kHash + "\n",
                   false, "the key prometheus is given twice, on lines 2 and 3", "", 0},
        ConfigCase{"UserTwiceInFlowStyle", std::string("basic_auth_users: {a: '") + kHash + "', a: '" + kHash + "'}\n",
                   false, "the key a is given twice, on lines 1 and 1", "", 0},
        ConfigCase{"BlockTwice", std::string("basic_auth_users:\n  old: ") + kHash + "\nbasic_auth_users:\n  new: " + kHash + "\n",
                   false, "the key basic_auth_users is given twice, on lines 1 and 3", "", 0},
        ConfigCase{"TlsKeyTwice", "tls_server_config:\n  cert_file: a.pem\n  key_file: a.key\n  cert_file: b.pem\n", false,
                   "the key cert_file is given twice, on lines 2 and 4", "", 0},
        ConfigCase{"TwiceInAnUnknownBlock", "other:\n  deep:\n    x: 1\n    x: 2\n", false,
                   "the key x is given twice, on lines 3 and 4", "", 0},
        ConfigCase{"QuotedAndPlainAreOneKey", std::string("basic_auth_users:\n  \"p\": ") + kHash + "\n  p: " + kHash + "\n",
                   false, "the key p is given twice", "", 0},
        ConfigCase{"TwoDocuments", std::string("basic_auth_users:\n  new: ") + kHash + "\n---\nbasic_auth_users:\n  old: " + kHash + "\n",
                   false, "more than one YAML document (line 3)", "", 0},
        ConfigCase{"NotUtf8", "tls_server_config:\n  cert_file: server.pem\n  key_file: se\x90\x89.key\n", false,
                   "not UTF-8 text (line 3)", "", 0},
        ConfigCase{"AControlCharacter", std::string("basic_auth_users:\n  a") + '\0' + "b: " + kHash + "\n", false,
                   "a control character, which YAML does not allow (line 2)", "", 0},
        ConfigCase{"ANonTextKey", "? [a, b]\n: 1\n", false, "a key must be text (line 1)", "", 0},
        ConfigCase{"CostTooHigh", "basic_auth_users:\n  slow: $2y$31$EeXBwik5ShqQiCxuQS3.L.h8f.ogx1TpOHLgLssWvXRezhJCLxQG2\n",
                   false, "the bcrypt hash of slow has cost 31; costs from 4 to 17 are taken", "", 0},
        ConfigCase{"CostTooLow", "basic_auth_users:\n  quick: $2y$03$EeXBwik5ShqQiCxuQS3.L.h8f.ogx1TpOHLgLssWvXRezhJCLxQG2\n",
                   false, "the bcrypt hash of quick has cost 3", "", 0},
        ConfigCase{"CostAtTheTop", "basic_auth_users:\n  slow: $2y$17$EeXBwik5ShqQiCxuQS3.L.h8f.ogx1TpOHLgLssWvXRezhJCLxQG2\n",
                   true, "", "", 1},
        ConfigCase{"PlainPassword", "basic_auth_users:\n  prometheus: secret\n", false, "not a bcrypt hash", "", 0},
        ConfigCase{"Md5Hash", "basic_auth_users:\n  prometheus: $1$abcdefgh$0123456789abcdefghijkl\n", false,
                   "not a bcrypt hash", "", 0},
        // Nesting is bounded before the parser recurses into it: 64 levels are read, 65 are not.
        ConfigCase{"NestingAtItsBound", "x: " + std::string(63, '[') + std::string(63, ']') + "\n", false, "unknown key x", "", 0},
        ConfigCase{"NestingPastItsBound", "x: " + std::string(64, '[') + std::string(64, ']') + "\n", false,
                   "nest deeper than 64 levels (line 1)", "", 0},
        ConfigCase{"AMegabyteOfOpenLists", "\n" + std::string(1024 * 1024, '['), false, "nest deeper than 64 levels (line 2)", "", 0},
        ConfigCase{"DeepBlockMaps",
                   [] {
                       std::string text;
                       for (int i = 0; i < 100; ++i) text += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
                       return text;
                   }(),
                   false, "nest deeper than 64 levels (line 65)", "", 0},
        ConfigCase{"AnAliasAsAKey", std::string("basic_auth_users:\n  &u p: ") + kHash + "\n  *u : " + kHash + "\n", false,
                   "a key must be text (line 3)", "", 0},
        ConfigCase{"AMergeKeyIsNoUser", std::string("basic_auth_users: &u\n  p: ") + kHash + "\n  <<: *u\n", false,
                   "the password of << is not a bcrypt hash", "", 0},
        ConfigCase{"ANullKey", std::string("basic_auth_users:\n  ~: ") + kHash + "\n", false, "a key must be text (line 2)", "", 0},
        ConfigCase{"AByteOrderMarkAndCrLf", std::string("\xEF\xBB\xBF" "basic_auth_users:\r\n  prometheus: ") + kHash + "\r\n", true,
                   "", "", 1}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

TEST_F(WebConfigFolder, AnAbsolutePathStaysAsItIs) {
    std::string error;
    const std::string text = "tls_server_config:\n  cert_file: " + In("tls/server.pem") + "\n  key_file: server.key\n";
    const auto read = omba::exporter::ParseWebConfig(text, "/elsewhere", error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->tls->certFile, In("tls/server.pem"));
    EXPECT_EQ(read->tls->keyFile, "/elsewhere/server.key");
}

// A file read from disk: its relative paths are from its own folder, not from the working one.
TEST_F(WebConfigFolder, AFileReadsPathsFromItsOwnFolder) {
    std::ofstream(folder_ / "tls" / "web.yml") << "tls_server_config:\n  cert_file: server.pem\n  key_file: server.key\n";
    std::string error;
    const auto config = omba::exporter::ReadWebConfig(In("tls/web.yml"), error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->tls->certFile, In("tls/server.pem"));
    EXPECT_EQ(config->tls->certificate, "x");
    EXPECT_EQ(config->tls->key, "x");
    EXPECT_FALSE(omba::exporter::ReadWebConfig(In("none.yml"), error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
    std::ofstream(folder_ / "tls" / "elsewhere.yml") << "tls_server_config:\n  cert_file: nowhere.pem\n  key_file: server.key\n";
    EXPECT_FALSE(omba::exporter::ReadWebConfig(In("tls/elsewhere.yml"), error));
    EXPECT_NE(error.find("tls_server_config's cert_file " + In("tls/nowhere.pem") + " cannot be opened"), std::string::npos) << error;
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

// A byte order mark, as an editor may begin a UTF-8 file with, is no part of the first IMEI.
TEST(StationList, SkipsAByteOrderMark) {
    std::string error;
    for (const char* text : {"\xEF\xBB\xBF" "351266000398976\n", "\xEF\xBB\xBF" "# stations\n351266000398976\n"}) {
        const auto list = omba::exporter::StationList::Parse(text, error);
        ASSERT_TRUE(list) << error;
        EXPECT_EQ(list->imeis(), std::unordered_set<std::string>{"351266000398976"});
    }
}

}  // namespace
