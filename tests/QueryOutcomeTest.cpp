// Each step of a query names its own failure: the request that cannot be made is local, the
// exchange transport (or busy), the status its own outcome, the answer that cannot be read the
// document. The one outcome gives the exporter's reason and the command line's exit status.

#include "omba/feed/AnswerBudget.h"
#include "omba/feed/Query.h"
#include "omba/feed/Outcome.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace {

using omba::Outcome;
using omba::test::LoopbackServer;

constexpr char kPlant[] =
    "<Feed><Impianto nome=\"Pozzo Nord\"><Campionamento>06/07/06 10:15</Campionamento></Impianto></Feed>";

struct OutcomeCase {
    const char* name;
    int status;                 // the loopback feed's answer
    std::string body;
    std::string company;        // the credentials' company
    std::string addressSuffix;  // added to the feed's address
    std::size_t budget;         // the answer budget's bytes, 0 for none
    bool unreachable;           // the address names a port that nobody listens on
    Outcome outcome;
    const char* reason;
    int exitStatus;
    std::string warning;  // the start of the warning, empty on success
    int failureStatus;    // the status the failure names: 0 when no whole answer came
};

class QueryOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(QueryOutcome, IsNamedByTheStepThatFailed) {
    const OutcomeCase& c = GetParam();
    LoopbackServer server;
    server.AnswerWith(c.status, c.body);
    omba::QueryOptions options;
    options.feedBaseAddress = server.Url() + c.addressSuffix;
    if (c.unreachable) {
        int freePort = 0;
        {
            LoopbackServer gone;
            freePort = gone.port();
        }
        options.feedBaseAddress = "http://127.0.0.1:" + std::to_string(freePort) + "/feed/CurrentValues.aspx";
    }
    omba::AnswerBudget budget(c.budget);
    if (c.budget != 0) options.answerBudget = &budget;

    const omba::QueryOutcome outcome =
        omba::QueryStation(omba::Credentials{c.company, "0123456789ABCDEF0123456789ABCDEF"}, "1", options);
    const Outcome ended = omba::OutcomeOf(outcome);
    EXPECT_EQ(ended, c.outcome);
    EXPECT_EQ(omba::OutcomeName(ended), c.reason);
    EXPECT_EQ(omba::ExitStatus(ended), c.exitStatus);
    if (c.warning.empty()) {
        EXPECT_TRUE(outcome.snapshot);
        EXPECT_FALSE(outcome.failure);
    } else {
        ASSERT_TRUE(outcome.failure);
        EXPECT_FALSE(outcome.snapshot);
        EXPECT_EQ(outcome.failure->kind, c.outcome);
        EXPECT_EQ(outcome.failure->warning.rfind(c.warning, 0), 0u) << outcome.failure->warning;
        EXPECT_EQ(outcome.failure->status, c.failureStatus);
    }
}

// curl refuses to escape a value whose encoding would pass its 24,000,000 bytes, as memory it
// cannot have: a value of 8,000,000 spaces ("%20" each).
const std::string kUnencodable(8'000'000, ' ');

INSTANTIATE_TEST_SUITE_P(
    Steps, QueryOutcome,
    testing::Values(
        OutcomeCase{"Success", 200, kPlant, "OMBA", "", 0, false, Outcome::Success, "success", 0, "", 0},
        OutcomeCase{"Refused", 403, "", "OMBA", "", 0, false, Outcome::Refused, "refused", 1, "Errore di autenticazione.", 403},
        OutcomeCase{"BadRequest", 400, "IMEI sconosciuto", "OMBA", "", 0, false, Outcome::BadRequest, "bad_request", 1,
                    "Errore generico durante la richiesta XML: \r\nIMEI sconosciuto", 400},
        OutcomeCase{"OtherStatus", 500, "", "OMBA", "", 0, false, Outcome::OtherStatus, "other_status", 1,
                    "Problemi con il download XML: Errore=500", 500},
        OutcomeCase{"Transport", 200, kPlant, "OMBA", "", 0, true, Outcome::Transport, "transport", 1,
                    "Si \u00e8 verificato un errore: connessione al server non riuscita", 0},
        OutcomeCase{"Document", 200, "<html/>", "OMBA", "", 0, false, Outcome::Document, "document", 1,
                    "Si \u00e8 verificato un errore: nodo mancante", 200},
        OutcomeCase{"Busy", 200, kPlant, "OMBA", "", 16, false, Outcome::Busy, "busy", 1,
                    "Si \u00e8 verificato un errore: servizio occupato", 0},
        OutcomeCase{"LocalAddress", 200, kPlant, "OMBA", "#frammento", 0, false, Outcome::Local, "local", 1,
                    "Si \u00e8 verificato un errore: indirizzo del servizio non valido", 0},
        // Memory that runs out while the address is built is the client's own, not the exchange's.
        OutcomeCase{"LocalMemoryForTheAddress", 200, kPlant, kUnencodable, "", 0, false, Outcome::Local, "local", 1,
                    "Si \u00e8 verificato un errore: memoria insufficiente per comporre l'indirizzo della richiesta", 0}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// Every outcome has a name of its own; only success exits with 0.
TEST(Outcomes, HaveOneNameEachAndOneExitStatusForSuccess) {
    std::set<std::string_view> names;
    for (const Outcome outcome : omba::kOutcomes) {
        names.insert(omba::OutcomeName(outcome));
        EXPECT_EQ(omba::ExitStatus(outcome), outcome == Outcome::Success ? 0 : 1);
    }
    EXPECT_EQ(names, (std::set<std::string_view>{"success", "refused", "bad_request", "other_status", "transport",
                                                  "document", "local", "busy"}));
}

}  // namespace
