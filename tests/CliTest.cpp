#include "omba/feed/ComposeReport.h"
#include "omba/feed/Md5.h"
#include "support/LoopbackServer.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using omba::test::LoopbackServer;
using omba::test::ProcessResult;
using omba::test::RunProcess;

constexpr char kDocument[] =
    "<Feed><Impianto nome=\"Pozzo Nord\"><Campionamento>06/07/06 10:15</Campionamento>"
    "<IngressoAnalogico nome=\"Livello\"><Valore>2.35</Valore><UnitaM>m</UnitaM></IngressoAnalogico>"
    "</Impianto></Feed>";

class QueryProgram : public testing::Test {
protected:
    QueryProgram() : config(std::filesystem::temp_directory_path() / ("omba-cli-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(config / "OmbaTelvoraXml");
    }
    ~QueryProgram() override { std::filesystem::remove_all(config); }

    ProcessResult Run(const std::vector<std::string>& arguments, const std::string& input = "",
                      std::vector<std::pair<std::string, std::string>> environment = {}) {
        environment.emplace_back("XDG_CONFIG_HOME", config.string());
        bool addressGiven = false;
        for (const auto& [name, value] : environment) addressGiven |= name == "OMBATELVORAXML_FEED_BASE_ADDRESS";
        if (!addressGiven) environment.emplace_back("OMBATELVORAXML_FEED_BASE_ADDRESS", server.Url());
        return RunProcess(OMBA_QUERY_PROGRAM, arguments, input, environment);
    }

    void WriteSettings(const std::string& text, mode_t mode) {
        const auto file = config / "OmbaTelvoraXml" / "OmbaTelvoraXml.conf";
        std::ofstream(file) << text;
        chmod(file.c_str(), mode);
    }

    std::string SentDigest() {
        const auto requests = server.requests();
        if (requests.empty()) return "";
        const std::string& target = requests.back().target;
        const std::size_t at = target.find("&up=") + 4;
        return target.substr(at, target.find('&', at) - at);
    }

    LoopbackServer server;
    std::filesystem::path config;
};

TEST_F(QueryProgram, PrintsTheReportBytesAndExitsZero) {
    server.AnswerWith(200, kDocument);
    const ProcessResult result =
        Run({"--company", "OMBA", "--user", "guest", "--imei", "351266000398976", "--password-stdin"}, "segreta\r\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, omba::ComposeReport(kDocument));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(SentDigest(), omba::DigestText("guestsegreta"));
}

TEST_F(QueryProgram, PrintsAWarningOnStandardErrorAndExitsOne) {
    server.AnswerWith(403, "");
    const ProcessResult result = Run({"--company", "X", "--user", "", "--imei", ""});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "Errore di autenticazione. Verificare che il cliente, utente e password siano abilitati all'uso "
              "dell'interfaccia XML!\n");
    EXPECT_EQ(SentDigest(), omba::DigestText(""));
}

TEST_F(QueryProgram, FeedOptionReplacesTheSetting) {
    LoopbackServer other;
    other.AnswerWith(200, kDocument);
    const ProcessResult result = Run({"--company", "A", "--user", "u", "--imei", "1", "--feed", other.Url()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(other.requests().size(), 1u);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(QueryProgram, RefusesBadUsageWithoutSendingARequest) {
    const std::vector<std::vector<std::string>> cases = {
        {"--company", "A", "--user", "u"},
        {"--company", "A", "--user", "u", "--imei"},
        {"--company", "A", "--user", "u", "--imei", "1", "--password", "x"},
        {"--company", "A", "--company", "B", "--user", "u", "--imei", "1"},
        {"--compose", "-", "--imei", "1"},
        {"--help", "--version"},
    };
    for (const auto& arguments : cases) {
        const ProcessResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments.back();
        EXPECT_NE(result.err.find("Usage:"), std::string::npos);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(QueryProgram, AnswersHelpAndVersion) {
    const ProcessResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage:", 0), 0u);
    const ProcessResult version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "ombatelvoraxml-query 1.00\n");
}

TEST_F(QueryProgram, ComposesAFileOrStandardInput) {
    const auto file = config / "answer.xml";
    std::ofstream(file) << kDocument;
    const ProcessResult fromFile = Run({"--compose", file.string()});
    EXPECT_EQ(fromFile.exitCode, 0);
    EXPECT_EQ(fromFile.out, omba::ComposeReport(kDocument));

    const ProcessResult fromInput = Run({"--compose", "-"}, "<Feed/>");
    EXPECT_EQ(fromInput.exitCode, 1);
    EXPECT_EQ(fromInput.out, "");
    EXPECT_EQ(fromInput.err.rfind("Si \u00e8 verificato un errore: nodo mancante", 0), 0u) << fromInput.err;

    const ProcessResult missing = Run({"--compose", (config / "none.xml").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err.rfind("Si \u00e8 verificato un errore: ", 0), 0u);
}

TEST_F(QueryProgram, ReadsFeedAddressAndPasswordPresetFromAPrivateSettingsFile) {
    LoopbackServer configured;
    configured.AnswerWith(403, "");
    WriteSettings("[General]\nFeedBaseAddress=" + configured.Url() + "\nPasswordPreset=\"pa,ss\"\n", 0600);
    // Without the environment override the file's address holds.
    const ProcessResult viaFile = RunProcess("/usr/bin/env", {"-u", "OMBATELVORAXML_FEED_BASE_ADDRESS",
                                                              "XDG_CONFIG_HOME=" + config.string(), OMBA_QUERY_PROGRAM,
                                                              "--company", "A", "--user", "u", "--imei", "1"});
    EXPECT_EQ(viaFile.exitCode, 1);
    EXPECT_EQ(viaFile.err.find("PasswordPreset"), std::string::npos) << viaFile.err;
    ASSERT_EQ(configured.requests().size(), 1u);
    const std::string target = configured.requests()[0].target;
    // The value is the text as written: its quotes and comma belong to the password.
    EXPECT_NE(target.find("&up=" + omba::DigestText("u\"pa,ss\"") + "&"), std::string::npos) << target;
}

TEST_F(QueryProgram, IgnoresAPasswordPresetOthersCanRead) {
    server.AnswerWith(403, "");
    WriteSettings("[General]\nPasswordPreset=segreta\n", 0644);
    const ProcessResult result = Run({"--company", "A", "--user", "u", "--imei", "1"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("PasswordPreset ignored"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("segreta"), std::string::npos);
    EXPECT_EQ(SentDigest(), omba::DigestText("u"));
}

TEST_F(QueryProgram, PasswordFromStandardInputWinsOverThePreset) {
    server.AnswerWith(403, "");
    WriteSettings("[General]\nPasswordPreset=preset\n", 0600);
    Run({"--company", "A", "--user", "u", "--imei", "1", "--password-stdin"}, "typed\nsecond line\n");
    EXPECT_EQ(SentDigest(), omba::DigestText("utyped"));
}

}  // namespace
