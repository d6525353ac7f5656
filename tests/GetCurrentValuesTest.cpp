/*
 * Runs the station query over real HTTP against a server on the loopback interface and checks both
 * directions: the request that goes out and the report or warning that comes back. A test scripts
 * the server's answer, calls the fixture's Query(), then looks at the returned string, the
 * collected warnings and the requests the server recorded. Success is a report with no warning;
 * failure is an empty string with one warning. Options and sink are fixture members read at each
 * call, so a test changes them before it queries.
 */
#include "CurrentValues.h"
#include "omba/feed/Report.h"
#include "omba/feed/FeedModule.h"
#include "omba/feed/FeedModuleLoader.h"
#include "omba/feed/Md5.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using omba::test::LoopbackServer;

// The tests compare against ComposeReport of this same text, so they check how the answer travels
// and not the report's wording.
constexpr char kPlantDocument[] =
    "<Feed><Impianto nome=\"Pozzo Nord\"><Campionamento>06/07/06 10:15</Campionamento>"
    "<Contatore nome=\"Volume\"><Valore>182</Valore><Parziale>34</Parziale><UnitaM>m3</UnitaM></Contatore>"
    "</Impianto></Feed>";

constexpr char kAuthenticationWarning[] =
    "Errore di autenticazione. Verificare che il cliente, utente e password siano abilitati all'uso "
    "dell'interfaccia XML!";

// GoogleTest builds a new fixture for each test, so the server, its recorded requests and the
// warnings start afresh.
class FeedQuery : public testing::Test {
protected:
    FeedQuery() {
        options.feedBaseAddress = server.Url();
        warn = [this](const std::string& message) { warnings.push_back(message); };
        // Short limits keep a failing query to seconds. The low-speed time must stay above the 300
        // ms delay of the wait-hook test, or that answer could be given up as stalled.
        options.limits.connectTimeout = std::chrono::seconds(2);
        options.limits.lowSpeedTime = std::chrono::seconds(1);
    }

    // A test names only the values it cares about; the defaults serve those that look at the
    // answer alone.
    std::string Query(const std::string& company = "OMBA", const std::string& user = "guest",
                      const std::string& password = "segreta", const std::string& imei = "351266000398976") {
        return omba::app::GetCurrentValues(omba::LinkedFeedFunctions(), company, user, password, imei, options, warn);
    }

    // The query failed with exactly one warning that starts with `prefix`.
    void ExpectOneWarning(const std::string& result, const std::string& prefix) {
        EXPECT_EQ(result, "");
        // Stops here on a wrong count, because warnings[0] below would read past the end of an
        // empty vector. An ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].substr(0, prefix.size()), prefix) << warnings[0];
    }

    // Declared first, so it is already running when the constructor asks for its URL.
    LoopbackServer server;
    omba::QueryOptions options;
    omba::app::WarningSink warn;
    std::vector<std::string> warnings;
};

// One answer of the server and its expected end. The name becomes part of the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct StatusCase {
    const char* name;
    int status;
    std::string body;
    std::string contentType;
    std::string warning;  // empty: the query succeeds
};

class FeedStatus : public FeedQuery, public testing::WithParamInterface<StatusCase> {};

TEST_P(FeedStatus, EndsInTheReportOrExactlyOneWarning) {
    const StatusCase& c = GetParam();
    server.AnswerWith(c.status, c.body, c.contentType);
    const std::string result = Query();
    if (c.warning.empty()) {
        // The expected report is composed straight from the body, without HTTP in between.
        EXPECT_EQ(result, omba::ComposeReport(c.body));
        EXPECT_TRUE(warnings.empty());
    } else {
        EXPECT_EQ(result, "");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], c.warning);
    }
}

// Only status 200 can give a report: 201 fails even with a valid plant document. A 400 quotes its
// decoded body, a 403 has its fixed text, and the other statuses give their number. A 200 still
// fails when its body has no Impianto or its charset is unknown.
INSTANTIATE_TEST_SUITE_P(
    GetCurrentValues, FeedStatus,
    testing::Values(
        StatusCase{"Ok", 200, kPlantDocument, "text/xml", ""},
        StatusCase{"BadRequestShowsTheBody", 400, "IMEI sconosciuto", "text/plain",
                   "Errore generico durante la richiesta XML: \r\nIMEI sconosciuto"},
        StatusCase{"BadRequestWithEmptyBody", 400, "", "text/plain", "Errore generico durante la richiesta XML: \r\n"},
        StatusCase{"BadRequestBodyIsDecoded", 400, "Citt\xe0 sconosciuta", "text/plain; charset=ISO-8859-1",
                   "Errore generico durante la richiesta XML: \r\nCitt\u00e0 sconosciuta"},
        // The body of a 403 is not read, so not even an undecodable one matters.
        StatusCase{"Forbidden", 403, "nope", "text/plain; charset=x-unknown", kAuthenticationWarning},
        StatusCase{"NotFound", 404, "<html/>", "text/html", "Problemi con il download XML: Errore=404"},
        StatusCase{"CreatedIsNoSuccess", 201, kPlantDocument, "text/xml", "Problemi con il download XML: Errore=201"},
        StatusCase{"NoContentIsNoSuccess", 204, "", "text/xml", "Problemi con il download XML: Errore=204"},
        StatusCase{"ServerError", 500, "boom", "text/plain", "Problemi con il download XML: Errore=500"},
        StatusCase{"OkWithAnHtmlPage", 200, "<html><body>Manutenzione</body></html>", "text/html",
                   "Si \u00e8 verificato un errore: nodo mancante: il documento non contiene alcun elemento "
                   "\"Impianto\""},
        StatusCase{"OkWithAnUnknownCharset", 200, kPlantDocument, "text/xml; charset=x-unknown",
                   "Si \u00e8 verificato un errore: la risposta usa una codifica dei caratteri sconosciuta: "
                   "\"x-unknown\""}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(FeedQuery, SendsOnlyCompanyDigestAndImeiWithTheOneHeader) {
    server.AnswerWith(200, kPlantDocument);
    Query("OMBA", "guest", "segreta", "351266000398976");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target,
              "/feed/CurrentValues.aspx?cc=OMBA&up=" + omba::DigestText("guestsegreta") + "&imei=351266000398976");
    EXPECT_EQ(request.body, "");
    // The headers are a multimap, so the range also shows a header sent twice, which a plain
    // lookup would hide.
    const auto contentType = request.headers.equal_range("Content-type");
    ASSERT_EQ(std::distance(contentType.first, contentType.second), 1);
    EXPECT_EQ(contentType.first->second, "text/xml");
    EXPECT_EQ(request.headers.count("Authorization"), 0u);
    // User and password may leave only inside the digest, so neither word may appear in the target
    // or in a header's value.
    EXPECT_EQ(request.target.find("guest"), std::string::npos);
    EXPECT_EQ(request.target.find("segreta"), std::string::npos);
    for (const auto& [name, value] : request.headers) {
        EXPECT_EQ(value.find("guest"), std::string::npos) << name;
        EXPECT_EQ(value.find("segreta"), std::string::npos) << name;
    }
}

TEST_F(FeedQuery, EncodedValuesCannotAddOrChangeKeys) {
    server.AnswerWith(200, kPlantDocument);
    // Unescaped, the & would start a second "up" key and the # would cut off the rest as a
    // fragment. Escaped, "1?imei=2#x" becomes "1%3Fimei%3D2%23x" and stays one value.
    Query("A B&up=0", "u", "p", "1?imei=2#x");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/feed/CurrentValues.aspx?cc=A%20B%26up%3D0&up=" +
                                               omba::DigestText("up") + "&imei=1%3Fimei%3D2%23x");
}

TEST_F(FeedQuery, EmptyValuesStillSendEveryKey) {
    // The status does not matter here, as only the recorded request is checked.
    server.AnswerWith(403, "");
    Query("", "", "", "");
    ASSERT_EQ(server.requests().size(), 1u);
    // Company and IMEI leave bare "cc=" and "imei=", while "up" still carries 32 digits, since
    // even empty text has a digest.
    EXPECT_EQ(server.requests()[0].target, "/feed/CurrentValues.aspx?cc=&up=D41D8CD98F00B204E9800998ECF8427E&imei=");
}

TEST_F(FeedQuery, DigestCoversUserAndPasswordWithNothingBetween) {
    server.AnswerWith(403, "");
    // "guest" + "pw" and "gue" + "stpw" both join to "guestpw", so the two targets must be equal.
    Query("OMBA", "guest", "pw", "1");
    Query("OMBA", "gue", "stpw", "1");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, requests[1].target);
    EXPECT_EQ(warnings.size(), 2u);  // one per call
}

TEST_F(FeedQuery, ARefusedConnectionGivesOneErrorWarning) {
    int freePort = 0;
    {
        // The probe lives only in this block: it finds a port that can be used, then goes away, so
        // the query meets a port without a listener.
        LoopbackServer probe;
        freePort = probe.port();
    }
    options.feedBaseAddress = "http://127.0.0.1:" + std::to_string(freePort) + "/feed/CurrentValues.aspx";
    ExpectOneWarning(Query(), "Si \u00e8 verificato un errore: connessione al server non riuscita: ");
}

TEST_F(FeedQuery, FollowsARedirectWithTheQuery) {
    server.Answer([](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/old") {
            // The redirect carries over everything from the '?' on, so the second request shows
            // whether the query survived.
            response.set_redirect("/feed/CurrentValues.aspx" + request.target.substr(request.target.find('?')));
        } else {
            response.set_content(kPlantDocument, "text/xml");
        }
    });
    options.feedBaseAddress = server.Url("/old");
    EXPECT_EQ(Query(), omba::ComposeReport(kPlantDocument));
    EXPECT_TRUE(warnings.empty());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The 29 characters are 24 of path, 4 of "?cc=" and the first letter of "OMBA".
    EXPECT_EQ(requests[1].target.substr(0, 29), "/feed/CurrentValues.aspx?cc=O");
}

TEST_F(FeedQuery, DecodesANonUtf8Charset) {
    // In ISO-8859-1 the bytes E0 and EC are "à" and "ì"; read as UTF-8 they would be ill-formed
    // here.
    server.AnswerWith(200, "<Feed><Impianto n=\"Citt\xe0\"><Campionamento>luned\xec</Campionamento></Impianto></Feed>",
                      "text/xml; charset=ISO-8859-1");
    const std::string report = Query();
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(report.substr(0, report.find("\r\n")), "Citt\u00e0 - ultimo campionamento: luned\u00ec");
}

TEST_F(FeedQuery, CallsTheWaitHookWhileTheAnswerIsAwaited) {
    server.Answer([](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        response.set_content(kPlantDocument, "text/xml");
    });
    int calls = 0;
    options.onWait = [&calls] { ++calls; };
    EXPECT_EQ(Query(), omba::ComposeReport(kPlantDocument));
    // Three calls within the 300 ms wait mean the hook must run about every 100 ms or more often.
    EXPECT_GE(calls, 3);
}

TEST_F(FeedQuery, AnUnresolvableHostGivesOneErrorWarning) {
    // The top-level domain "invalid" is reserved and never resolves, so the failure comes before
    // any connection.
    options.feedBaseAddress = "http://feed.invalid/feed/CurrentValues.aspx";
    ExpectOneWarning(Query(), "Si \u00e8 verificato un errore: ");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FeedQuery, WarnsWithoutAWarningSinkOnlyByTheEmptyResult) {
    server.AnswerWith(403, "");
    // With no sink to call, the empty string is the only sign of failure, and the query must still
    // return normally.
    warn = nullptr;
    EXPECT_EQ(Query(), "");
}

// A module that cannot be loaded is one failure of the query, and its warning is made safe to
// show like any other: the control character of the module's path does not reach the window.
TEST_F(FeedQuery, AModuleThatCannotBeLoadedGivesOneSafeWarning) {
    // Passed as a callable and not called here, so the loading fails inside GetCurrentValues,
    // which turns it into the warning.
    const auto load = []() -> const omba::FeedFunctions& {
        return omba::LoadFeedModule("/nonexistent\x1b[2J/module.so");
    };
    EXPECT_EQ(omba::app::GetCurrentValues(load, "OMBA", "guest", "segreta", "351266000398976", options, warn), "");
    ASSERT_EQ(warnings.size(), 1u);
    // Only the escape character becomes U+FFFD; the "[2J" after it is printable and stays.
    EXPECT_EQ(warnings[0],
              "Si \u00e8 verificato un errore: impossibile caricare il modulo del servizio XML (modulo non trovato: "
              "/nonexistent\ufffd[2J/module.so)");
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
