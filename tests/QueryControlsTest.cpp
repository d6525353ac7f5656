// What a caller controls of a query beyond its address: the deadline, a stop request, the answer
// bytes that queries in flight may hold together, and the connection kept alive between queries.

#include "SnapshotReader.h"
#include "omba/feed/AnswerBudget.h"
#include "omba/feed/FeedConnection.h"
#include "omba/feed/Query.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

namespace {

using omba::test::LoopbackServer;
using Clock = std::chrono::steady_clock;

// A document of about `bytes`, the room taken by a comment.
std::string DocumentOf(std::size_t bytes) {
    std::string document = "<Feed><Impianto nome=\"Pozzo Nord\"><Campionamento>06/07/06 10:15</Campionamento>"
                           "</Impianto><!--";
    document.append(bytes, 'x');
    return document + "--></Feed>";
}

const omba::Credentials kCredentials{"OMBA", "0123456789ABCDEF0123456789ABCDEF"};

// The server answers after `seconds`, unless it is being torn down.
void AnswerLate(LoopbackServer& server, int seconds) {
    server.Answer([&server, seconds](const httplib::Request&, httplib::Response& response) {
        for (int i = 0; i < seconds * 100 && !server.stopping(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        response.set_content(DocumentOf(10), "text/xml");
    });
}

TEST(QueryControls, TheDeadlineEndsTheQuery) {
    LoopbackServer server;
    AnswerLate(server, 5);
    omba::QueryOptions options;
    options.feedBaseAddress = server.Url();
    const auto start = Clock::now();
    options.deadline = start + std::chrono::milliseconds(300);
    const omba::QueryOutcome outcome = omba::QueryStation(kCredentials, "1", options);
    const auto took = Clock::now() - start;
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, omba::Outcome::Transport);
    EXPECT_EQ(outcome.failure->warning.rfind(
                  "Si è verificato un errore: la richiesta non si è conclusa entro il tempo massimo di 0,3 secondi", 0),
              0u)
        << outcome.failure->warning;
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::milliseconds(2000));
}

TEST(QueryControls, AStopRequestEndsTheQueryAtOnce) {
    LoopbackServer server;
    AnswerLate(server, 5);
    omba::QueryOptions options;
    options.feedBaseAddress = server.Url();
    std::stop_source stop;
    options.stop = stop.get_token();
    std::jthread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const auto start = Clock::now();
    const omba::QueryOutcome outcome = omba::QueryStation(kCredentials, "1", options);
    const auto took = Clock::now() - start;
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, omba::Outcome::Transport);
    EXPECT_EQ(outcome.failure->warning,
              "Si è verificato un errore: richiesta interrotta: il programma si sta chiudendo");
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    // A query asked to stop before it starts sends nothing.
    const std::size_t before = server.requests().size();
    EXPECT_TRUE(omba::QueryStation(kCredentials, "1", options).failure);
    EXPECT_EQ(server.requests().size(), before);
}

// The reading of a large answer stops between its pieces when the query's time is up.
TEST(QueryControls, ReadingStopsBetweenPieces) {
    const std::string document = DocumentOf(std::size_t{9} << 20);  // three pieces of 4 MiB at most
    int calls = 0;
    const omba::StationSnapshot whole = omba::ReadSnapshotText(document, [&calls] { ++calls; });
    EXPECT_EQ(whole.plantLabel, "Pozzo Nord");
    EXPECT_EQ(calls, 2);
    calls = 0;
    EXPECT_THROW(omba::ReadSnapshotText(document,
                                        [&calls] {
                                            if (++calls == 1) throw std::runtime_error("tempo scaduto");
                                        }),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
}

// Bytes are reserved as they arrive (an announced length at once); the query whose reservation
// would pass the budget fails as busy and frees what it held.
TEST(QueryControls, TheAnswerBudgetBoundsTheBytesHeld) {
    constexpr std::size_t kAnswer = std::size_t{2} << 20;
    const std::string document = DocumentOf(kAnswer);
    const struct {
        const char* name;
        bool announced;
        std::size_t budget;
        bool busy;
    } cases[] = {
        {"announced, over", true, kAnswer / 2, true},
        {"chunked, over", false, kAnswer / 2, true},
        {"announced, within", true, 2 * kAnswer, false},
        {"chunked, within", false, 2 * kAnswer, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.Answer([&](const httplib::Request&, httplib::Response& response) {
            if (c.announced) {
                response.set_content(document, "text/xml");
                return;
            }
            response.set_chunked_content_provider("text/xml", [&document](std::size_t offset, httplib::DataSink& sink) {
                const std::size_t piece = std::min<std::size_t>(64 * 1024, document.size() - offset);
                if (!sink.write(document.data() + offset, piece)) return false;
                if (offset + piece == document.size()) sink.done();
                return true;
            });
        });
        omba::AnswerBudget budget(c.budget);
        omba::QueryOptions options;
        options.feedBaseAddress = server.Url();
        options.answerBudget = &budget;
        {
            const omba::QueryOutcome outcome = omba::QueryStation(kCredentials, "1", options);
            if (c.busy) {
                ASSERT_TRUE(outcome.failure);
                EXPECT_EQ(outcome.failure->kind, omba::Outcome::Busy);
                EXPECT_EQ(outcome.failure->warning,
                          "Si è verificato un errore: servizio occupato: le risposte in corso superano il limite di " +
                              std::to_string(c.budget) + " byte");
                EXPECT_EQ(budget.used(), 0u);
            } else {
                ASSERT_TRUE(outcome.snapshot) << outcome.failure->warning;
                // The answer's bytes stay reserved for as long as the outcome holds them.
                EXPECT_GE(outcome.reservation.held(), document.size());
                EXPECT_EQ(budget.used(), outcome.reservation.held());
            }
        }
        EXPECT_EQ(budget.used(), 0u);
    }
}

// curl keeps its connections in the multi handle: one connection serves a caller's queries.
TEST(QueryControls, AConnectionIsKeptAliveBetweenQueries) {
    httplib::Server server;
    std::mutex mutex;
    std::multiset<int> ports;
    server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(mutex);
            ports.insert(request.remote_port);
        }
        response.set_content(DocumentOf(10), "text/xml");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    for (int i = 0; i < 500 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));

    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/feed/CurrentValues.aspx";
    const auto connectionsOf = [&](omba::FeedConnection* connection) {
        {
            std::lock_guard lock(mutex);
            ports.clear();
        }
        omba::QueryOptions options;
        options.feedBaseAddress = address;
        options.connection = connection;
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(omba::QueryStation(kCredentials, "1", options).snapshot);
        std::lock_guard lock(mutex);
        EXPECT_EQ(ports.size(), 3u);
        return std::set<int>(ports.begin(), ports.end()).size();
    };
    {
        omba::FeedConnection connection;
        EXPECT_EQ(connectionsOf(&connection), 1u);
    }  // its connection closes with it
    EXPECT_EQ(connectionsOf(nullptr), 3u);
    server.stop();
    serving.join();
}

}  // namespace
