// Every hostile answer ends the same way: exactly one warning, the expected one, the empty report,
// nothing written to disk, and a bounded time.

#include "CurrentValues.h"
#include "SnapshotReader.h"
#include "omba/feed/FeedError.h"
#include "omba/feed/FeedModule.h"
#include "omba/feed/Query.h"
#include "omba/feed/Report.h"
#include "omba/feed/Warnings.h"
#include "support/RawServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace {

using omba::test::RawConnection;
using omba::test::RawServer;
using namespace std::chrono_literals;

constexpr char kError[] = "Si \u00e8 verificato un errore: ";
constexpr char kTooLarge[] = "Si \u00e8 verificato un errore: il documento XML si espande oltre la dimensione consentita";
constexpr char kPlant[] = "<Feed><Impianto a=\"P\"><Campionamento>t</Campionamento></Impianto></Feed>";

std::string Response(int status, const std::string& body, const std::string& headers = "Content-Type: text/xml\r\n") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

RawServer::Script Answer(std::string bytes) {
    return [bytes](RawConnection& c) {
        c.ReadRequest();
        c.Send(bytes);
    };
}

// For the large bodies: made when a connection comes, not when the test program starts.
RawServer::Script AnswerMadeLater(std::function<std::string()> make) {
    return [make](RawConnection& c) {
        c.ReadRequest();
        c.Send(make());
    };
}

std::string BillionLaughs() {
    std::string dtd = "<!DOCTYPE Feed [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        dtd += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) dtd += "&l" + std::to_string(i - 1) + ";";
        dtd += "\">";
    }
    return dtd + "]><Feed><Impianto a=\"&l9;\"><Campionamento>&l9;</Campionamento></Impianto></Feed>";
}

std::string Nested(int depth) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<Gruppo>";
    xml += kPlant;
    for (int i = 0; i < depth; ++i) xml += "</Gruppo>";
    return xml;
}

std::string ManyCounters(int count) {
    std::string xml = "<Feed><Impianto a=\"P\"><Campionamento>t</Campionamento>";
    for (int i = 0; i < count; ++i) {
        xml += "<Contatore a=\"C\"><Valore>1</Valore><Parziale>0</Parziale><UnitaM>l</UnitaM></Contatore>";
    }
    return xml + "</Impianto></Feed>";
}

// Options that ask the feed at `url`.
omba::QueryOptions OptionsFor(const std::string& url) {
    omba::QueryOptions options;
    options.feedBaseAddress = url;
    return options;
}

// The window's query of the station, each of its warnings recorded in `warnings`.
std::string GetCurrentValues(const std::string& password, const std::string& imei, const omba::QueryOptions& options,
                             std::vector<std::string>& warnings) {
    return omba::app::GetCurrentValues(omba::LinkedFeedFunctions(), "OMBA", "guest", password, imei, options,
                                       [&warnings](const std::string& message) { warnings.push_back(message); });
}

struct HostileCase {
    const char* name;
    RawServer::Script script;
    std::string warning;        // the expected warning, or its beginning when `prefixOnly`
    bool prefixOnly = true;
    std::chrono::milliseconds bound = 5s;
    // The answer is read as it arrives, so the parser's passes over a long token pause the
    // transfer: a case of such tokens gives the low-speed window room for them on a busy machine.
    std::chrono::seconds lowSpeedTime = 1s;
};

class HostileServer : public testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        scratch = std::filesystem::temp_directory_path() / ("omba-hostile-" + std::to_string(getpid()));
        std::filesystem::create_directories(scratch / "tmp");
        previous = std::filesystem::current_path();
        std::filesystem::current_path(scratch);
        setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
    }
    void TearDown() override {
        std::filesystem::current_path(previous);
        unsetenv("TMPDIR");
        std::filesystem::remove_all(scratch);
    }

    std::filesystem::path scratch, previous;
};

TEST_P(HostileServer, EndsInExactlyOneWarningAndNoReport) {
    const HostileCase& c = GetParam();
    RawServer server(c.script);
    std::vector<std::string> warnings;
    omba::QueryOptions options = OptionsFor(server.Url());
    options.limits.connectTimeout = 2s;
    options.limits.lowSpeedBytesPerSecond = 100;
    options.limits.lowSpeedTime = c.lowSpeedTime;
    options.limits.maxBodyBytes = 64u << 20;

    const auto start = std::chrono::steady_clock::now();
    const std::string report = GetCurrentValues("", "351266000398976", options, warnings);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(report, "");
    ASSERT_EQ(warnings.size(), 1u);
    if (c.prefixOnly) {
        EXPECT_EQ(warnings[0].substr(0, c.warning.size()), c.warning) << warnings[0];
    } else {
        EXPECT_EQ(warnings[0], c.warning);
    }
    EXPECT_EQ(warnings[0].find("SEGRETO"), std::string::npos);  // no local file leaks into a message
    EXPECT_LT(took, c.bound);
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "tmp"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch), {}), 1);  // just tmp/
}

// Local files that a hostile document names. Each holds the word that must never reach a warning,
// written so that a document would compose with it if the file were read: the text of an external
// entity, and a DTD that declares an entity. One pair per process, since tests run in parallel.
const std::string kSecretFile = "/tmp/omba-hostile-secret-" + std::to_string(getpid()) + ".txt";
const std::string kSecretDtd = "/tmp/omba-hostile-secret-" + std::to_string(getpid()) + ".dtd";

// The alphabet over and over, `codePoints` letters long; made a block at a time, so that even an
// instrumented build makes 20 MB at once.
std::string LongText(std::size_t codePoints) {
    static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz";
    std::string text;
    text.reserve(codePoints + kAlphabet.size());
    while (text.size() < codePoints) text.append(kAlphabet);
    text.resize(codePoints);
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, HostileServer,
    testing::Values(
        // Statuses and bodies.
        HostileCase{"BadRequest", Answer(Response(400, "IMEI sconosciuto", "Content-Type: text/plain\r\n")),
                    "Errore generico durante la richiesta XML: \r\nIMEI sconosciuto", false},
        // A server's text in a warning is cut to 4000 characters and never drives a terminal.
        HostileCase{"BadRequestWithTwentyMegabytes",
                    AnswerMadeLater([] { return Response(400, LongText(20'000'000), "Content-Type: text/plain\r\n"); }),
                    "Errore generico durante la richiesta XML: \r\n" + LongText(4000) +
                        "\u2026 [testo troncato: 4000 caratteri mostrati su 20000000]",
                    false},
        HostileCase{"BadRequestWithTerminalSequences",
                    Answer(Response(400, "a\x1b]0;titolo\x07\x1b[2Jb\rc\r\nd\xc2\x9b", "Content-Type: text/plain\r\n")),
                    "Errore generico durante la richiesta XML: \r\na\uFFFD]0;titolo\uFFFD\uFFFD[2Jb\uFFFDc\r\nd\uFFFD", false},
        HostileCase{"CharsetWithTerminalSequences",
                    Answer(Response(200, kPlant, "Content-Type: text/xml; charset=x\x1b[2J\r\n")),
                    std::string(kError) + "la risposta usa una codifica dei caratteri sconosciuta: \"x\uFFFD[2J\"", false},
        HostileCase{"DeclaredEncodingWithTerminalSequences",
                    Answer(Response(200, "<?xml version=\"1.0\" encoding=\"x\x1b]0;t\x07\"?>" + std::string(kPlant), "")),
                    std::string(kError) + "la risposta usa una codifica dei caratteri sconosciuta: \"x\uFFFD]0;t\uFFFD\"", false},
        HostileCase{"CharsetWithAnEightBitControl",
                    Answer(Response(200, kPlant, "Content-Type: text/xml; charset=x\x9b[2J\r\n")),
                    std::string(kError) + "la risposta usa una codifica dei caratteri sconosciuta: \"x\uFFFD[2J\"", false},
        // A 400 is the feed's own warning whatever its body's charset.
        HostileCase{"BadRequestInAnUnknownCharset",
                    Answer(Response(400, "IMEI sconosciuto", "Content-Type: text/plain; charset=x-mac-klingon\r\n")),
                    "Errore generico durante la richiesta XML: \r\n", true},
        HostileCase{"DeclaredEncodingOfAMegabyte",
                    Answer(Response(200, "<?xml version=\"1.0\" encoding=\"" + LongText(1'000'000) + "\"?>" + kPlant, "")),
                    std::string(kError) + "la risposta usa una codifica dei caratteri sconosciuta: \"" + LongText(4000) +
                        "\u2026 [testo troncato: 4000 caratteri mostrati su 1000000]\"",
                    false},
        HostileCase{"Forbidden", Answer(Response(403, "<html>no</html>")),
                    "Errore di autenticazione. Verificare che il cliente, utente e password siano abilitati "
                    "all'uso dell'interfaccia XML!",
                    false},
        HostileCase{"NotFound", Answer(Response(404, "")), "Problemi con il download XML: Errore=404", false},
        HostileCase{"ServerError", Answer(Response(503, "busy")), "Problemi con il download XML: Errore=503", false},
        // The body of a status other than 200 and 400 is not read: whatever it does, the status is
        // the warning.
        HostileCase{"ForbiddenWithABodyCutShort",
                    Answer("HTTP/1.1 403 X\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n<html>"),
                    "Errore di autenticazione. Verificare che il cliente, utente e password siano abilitati "
                    "all'uso dell'interfaccia XML!",
                    false},
        HostileCase{"NotFoundWithABodyThatStalls",
                    [](RawConnection& c) {
                        c.ReadRequest();
                        c.Send("HTTP/1.1 404 X\r\nContent-Length: 1000\r\n\r\n<html>");
                        c.Pause(4s);
                    },
                    "Problemi con il download XML: Errore=404", false, 3s},
        HostileCase{"ServerErrorWithABodyOverTheSizeCap",
                    Answer("HTTP/1.1 500 X\r\nContent-Length: 80000000\r\nConnection: close\r\n\r\n<html>"),
                    "Problemi con il download XML: Errore=500", false},
        HostileCase{"RedirectWithoutALocationAndABodyCutShort",
                    Answer("HTTP/1.1 301 X\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n<html>"),
                    "Problemi con il download XML: Errore=301", false},
        HostileCase{"OkWithAnHtmlErrorPage",
                    Answer(Response(200, "<!DOCTYPE html><html><body><h1>500</h1></body></html>",
                                    "Content-Type: text/html\r\n")),
                    std::string(kError) + "nodo mancante"},
        HostileCase{"OkWithADocumentAndThenAnHtmlPage",
                    Answer(Response(200, std::string(kPlant) + "<html><body>Errore</body></html>")),
                    std::string(kError) + "nodo mancante"},
        // Transport faults.
        HostileCase{"ResetBeforeTheHeaders",
                    [](RawConnection& c) {
                        c.ReadRequest();
                        c.Reset();
                    },
                    kError},
        HostileCase{"ResetAfterHalfTheBody",
                    [](RawConnection& c) {
                        c.ReadRequest();
                        const std::string full = Response(200, kPlant);
                        c.Send(full.substr(0, full.size() - 30));
                        c.Pause(50ms);
                        c.Reset();
                    },
                    kError},
        HostileCase{"StallBeforeTheHeaders",
                    [](RawConnection& c) {
                        c.ReadRequest();
                        c.Pause(4s);
                    },
                    std::string(kError) + "il server non ha risposto in tempo"},
        HostileCase{"TrickleBelowTheLowSpeedLimit",
                    [](RawConnection& c) {
                        c.ReadRequest();
                        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
                        for (int i = 0; i < 40 && !c.stopping(); ++i) {
                            c.Send("<");
                            c.Pause(100ms);
                        }
                    },
                    std::string(kError) + "il server non ha risposto in tempo"},
        HostileCase{"RedirectLoop", Answer(Response(302, "", "Location: /feed/CurrentValues.aspx?again\r\n")),
                    std::string(kError) + "troppi reindirizzamenti"},
        HostileCase{"RedirectToAnotherScheme", Answer(Response(301, "", "Location: ftp://127.0.0.1/feed\r\n")),
                    std::string(kError) + "protocollo non consentito"},
        // An answer that is not HTTP is the server's bad answer, not a refused scheme.
        HostileCase{"AnswerWithoutAStatusLine", Answer("<Feed><Impianto a=\"P\">\r\n\r\n"),
                    std::string(kError) + "risposta del server non valida"},
        HostileCase{"StatusOfFourDigits", Answer("HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n"),
                    std::string(kError) + "risposta del server non valida"},
        HostileCase{"RedirectToAFile", Answer(Response(307, "", "Location: file://" + kSecretFile + "\r\n")),
                    std::string(kError) + "protocollo non consentito"},
        HostileCase{"BrokenChunk",
                    Answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                           "10\r\n<Feed><Impianto \r\nZZ\r\nnot a chunk\r\n"),
                    kError},
        HostileCase{"BodyOverTheSizeCapAnnounced",
                    Answer("HTTP/1.1 200 OK\r\nContent-Length: 80000000\r\nConnection: close\r\n\r\n<Feed>"),
                    std::string(kError) + "la risposta del server \u00e8 troppo grande"},
        HostileCase{"BodyOverTheSizeCap",
                    [](RawConnection& c) {
                        c.ReadRequest();
                        c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
                        const std::string chunk(1 << 20, 'x');
                        for (int i = 0; i < 70 && !c.stopping(); ++i) {
                            if (!c.Send("100000\r\n" + chunk + "\r\n")) break;
                        }
                    },
                    std::string(kError) + "la risposta del server \u00e8 troppo grande"},
        // A body read as it arrives that fails as a document first: the transport's failure is told.
        HostileCase{"CutShortAfterAStreamedBodyFailed",
                    Answer("HTTP/1.1 200 OK\r\nContent-Length: 400000\r\nConnection: close\r\n\r\n<Feed><<" +
                           std::string(200000, 'x')),
                    std::string(kError) + "la risposta del server \u00e8 incompleta"},
        HostileCase{"ContentLengthThatLies",
                    Answer("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + std::string(kPlant)),
                    std::string(kError) + "la risposta del server \u00e8 incompleta"},
        // XML attacks.
        HostileCase{"BillionLaughs", Answer(Response(200, BillionLaughs())), kTooLarge,
                    true, 2s},
        HostileCase{"ExternalEntityToALocalFile",
                    Answer(Response(200, "<!DOCTYPE Feed [<!ENTITY e SYSTEM \"file://" + kSecretFile +
                                             "\">]><Feed><Impianto a=\"P\"><Campionamento>&e;</Campionamento>"
                                             "</Impianto></Feed>")),
                    std::string(kError) + "nodo mancante"},
        HostileCase{"ExternalDtd",
                    Answer(Response(200, "<!DOCTYPE Feed SYSTEM \"file://" + kSecretDtd +
                                             "\"><Feed><Impianto a=\"P\"><Campionamento>&x;</Campionamento>"
                                             "</Impianto></Feed>")),
                    std::string(kError) + "nodo mancante"},
        HostileCase{"NestingDeeperThanTheParserAllows", AnswerMadeLater([] { return Response(200, Nested(100000)); }),
                    std::string(kError) + "nodo mancante"},
        HostileCase{"FiftyMegabyteAttribute",
                    AnswerMadeLater([] {
                        return Response(200, "<Feed><Impianto a=\"" + std::string(50u << 20, 'x') +
                                                 "\"><Campionamento>t</Campionamento></Impianto></Feed>");
                    }),
                    std::string(kError) + "nodo mancante", true, 10s, 5s},
        HostileCase{"TooManyElementsOfOneKind", AnswerMadeLater([] { return Response(200, ManyCounters(32768)); }),
                    std::string(kError) + "overflow: il documento contiene 32768 elementi \"Contatore\""},
        // Encodings.
        HostileCase{"Utf16WithoutMarkOrDeclaration",
                    Answer(Response(200, std::string("<\0F\0e\0e\0d\0/\0>\0", 14))), std::string(kError) + "nodo mancante"},
        HostileCase{"UnknownCharset",
                    Answer(Response(200, kPlant, "Content-Type: text/xml; charset=x-mac-klingon\r\n")),
                    std::string(kError) + "la risposta usa una codifica dei caratteri sconosciuta: \"x-mac-klingon\"",
                    false}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// The secret file that the entity and DTD cases point at; its text must never reach a warning.
class SecretFile : public testing::Environment {
public:
    void SetUp() override {
        std::ofstream(kSecretFile) << "SEGRETO";
        std::ofstream(kSecretDtd) << "<!ENTITY x \"SEGRETO\">";
    }
    void TearDown() override {
        std::filesystem::remove(kSecretFile);
        std::filesystem::remove(kSecretDtd);
    }
};
const auto* const kSecretEnvironment = testing::AddGlobalTestEnvironment(new SecretFile);

long PeakResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// Entity expansion is refused by the parser before it costs time or memory.
TEST(HostileXml, BillionLaughsEndsQuicklyWithoutALargeAllocation) {
    RawServer server(Answer(Response(200, BillionLaughs())));
    std::vector<std::string> warnings;
    omba::QueryOptions options = OptionsFor(server.Url());
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak from what is resident now
    const long before = PeakResidentKilobytes();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetCurrentValues("", "1", options, warnings), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_LT(PeakResidentKilobytes() - before, 32 * 1024);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind(kTooLarge, 0), 0u);
}

// The window's query of a server that answers `body` with status 200, and how far it raised the
// process's peak of resident memory.
struct MeasuredQuery {
    std::string report;
    std::vector<std::string> warnings;
    long peakGrowthKilobytes = 0;
};

MeasuredQuery QueryMeasured(std::string body) {
    RawServer server(Answer(Response(200, body)));
    body = std::string();
    MeasuredQuery query;
    const omba::QueryOptions options = OptionsFor(server.Url());
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak from what is resident now
    const long before = PeakResidentKilobytes();
    query.report = GetCurrentValues("", "1", options, query.warnings);
    query.peakGrowthKilobytes = PeakResidentKilobytes() - before;
    return query;
}

// 64 MiB of references to an empty entity: a report, read at the cost of the body itself (the
// bound of the whole command line is 3 x the body + 64 MiB; the body alone is 64 MiB of it here).
TEST(HostileXml, SixtyFourMebibytesOfEmptyEntitiesCostAboutTheBody) {
    std::string body = "<!DOCTYPE Feed [<!ENTITY e \"\">]><Feed><Impianto a=\"P\"><Campionamento>";
    for (std::size_t i = 0; i < (64u << 20) / 3; ++i) body += "&e;";
    body += "</Campionamento></Impianto></Feed>";
    const MeasuredQuery query = QueryMeasured(std::move(body));
    EXPECT_EQ(query.report.rfind("P - ultimo campionamento: \r\n", 0), 0u);
    EXPECT_TRUE(query.warnings.empty()) << query.warnings[0];
    EXPECT_LT(query.peakGrowthKilobytes, 2 * 64 * 1024);
}

// A large answer is read as it arrives: 64 MiB of blank lines around one field cost the query
// a few MiB, not the answer.
TEST(HostileXml, ALargeAnswerIsReadAsItArrivesNotHeldWhole) {
    std::string body = "<Feed><Impianto a=\"P\"><Campionamento>t</Campionamento>";
    body.append(64u << 20, '\n');
    body += "</Impianto></Feed>";
    const MeasuredQuery query = QueryMeasured(std::move(body));
    EXPECT_EQ(query.report.rfind("P - ultimo campionamento: t\r\n", 0), 0u);
    EXPECT_TRUE(query.warnings.empty()) << query.warnings[0];
    EXPECT_LT(query.peakGrowthKilobytes, 16 * 1024);
}

TEST(HostileRedirect, ToAnotherHostIsFollowedWithoutCredentials) {
    std::string seenByOther;
    RawServer other(
        [&](RawConnection& c) {
            seenByOther = c.ReadRequest();
            c.Send(Response(403, ""));
        },
        "127.0.0.2");
    RawServer first(Answer(Response(302, "", "Location: " + other.Url() + "?cc=X\r\n")));
    std::vector<std::string> warnings;
    omba::QueryOptions options = OptionsFor(first.Url());
    EXPECT_EQ(GetCurrentValues("segreta", "1", options, warnings), "");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Errore di autenticazione.", 0), 0u);
    EXPECT_NE(seenByOther.find("GET /feed/CurrentValues.aspx?cc=X HTTP/1.1"), std::string::npos) << seenByOther;
    EXPECT_EQ(seenByOther.find("Authorization"), std::string::npos);
    EXPECT_EQ(seenByOther.find("segreta"), std::string::npos);
}

// Bytes that are not UTF-8 are no attack on the report: they show as U+FFFD.
// A chunked answer: its body in chunks of `size` bytes.
std::string ChunkedResponse(const std::string& body, const std::string& headers, std::size_t size) {
    std::string response = "HTTP/1.1 200 OK\r\n" + headers + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += size) {
        const std::string chunk = body.substr(at, size);
        char line[32];
        std::snprintf(line, sizeof line, "%zx\r\n", chunk.size());
        response += line + chunk + "\r\n";
    }
    return response + "0\r\n\r\n";
}

// An answer read as it arrives, its length announced or not, gives what its body read whole gives:
// the Content-Type, byte-order marks and declaration pick the same encoding whether or not they
// and the characters after them fit in the first 64 KiB.
TEST(HostileEncoding, AnAnswerReadAsItArrivesReadsAsTheWholeBody) {
    const std::string comment = "<!--" + std::string(70000, 'x') + "-->";
    const std::string plant = "<Feed><Impianto a=\"P\xC3\xA8\"><Campionamento>t</Campionamento></Impianto></Feed>";
    const std::string latin1 = "<Feed><Impianto a=\"P\xE8\"><Campionamento>t</Campionamento></Impianto></Feed>";
    // Bodies of 64 KiB and a byte either side, a character cut at the end of the first 64 KiB.
    const auto sized = [](std::size_t size, const std::string& ending) {
        return "<Feed><!--" + std::string(size - 10 - ending.size(), 'x') + ending;
    };
    const std::string ending = "--><Impianto a=\"\xC3\xA8\"><Campionamento>t</Campionamento></Impianto></Feed>";
    // The label's first byte (16 bytes into the ending) the last of the first 64 KiB, or the one before.
    const std::string cut = "--><Impianto a=\"\xC3\xA8\xE2\x82\"><Campionamento>t</Campionamento></Impianto></Feed>";
    const std::string illFormed = "--><Impianto a=\"\xF0\x9F\x98\xC3\"><Campionamento>\x80</Campionamento></Impianto></Feed>";
    std::string utf16;
    for (const char c : "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + comment + latin1) {
        if (c != '\0') utf16 += std::string{c, '\0'};
    }
    const struct {
        const char* name;
        std::string contentType;
        std::string body;
    } cases[] = {
        {"quoted charset and a mark", "text/xml; charset=\"utf-8\"", "\xEF\xBB\xBF" + comment + plant},
        {"charset UTF8", "text/xml; charset=UTF8", comment + plant},
        {"two marks and a charset", "text/xml; charset=utf-8", "\xEF\xBB\xBF\xEF\xBB\xBF" + comment + plant},
        {"two marks", "text/xml", "\xEF\xBB\xBF\xEF\xBB\xBF" + comment + plant},
        {"a declaration past 64 KiB", "text/xml",
         "<?xml version=\"1.0\"" + std::string(70000, ' ') + "encoding=\"ISO-8859-1\"?>" + latin1},
        {"declared latin-1", "text/xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + comment + latin1},
        {"UTF-16 by its declaration", "text/xml", utf16},
        {"a NUL byte first", "text/xml", std::string("<\0", 2) + comment + plant},
        {"a mark, then a NUL byte", "", std::string("\xEF\xBB\xBF<\0", 5) + comment + plant},
        {"64 KiB less a byte", "text/xml", sized(65535, ending)},
        {"64 KiB", "text/xml", sized(65536, ending)},
        {"64 KiB and a byte", "text/xml", sized(65537, ending)},
        {"a character cut at 64 KiB", "text/xml", sized(65535 - 16 + cut.size(), cut)},
        {"ill-formed bytes cut at 64 KiB", "text/xml", sized(65534 - 16 + illFormed.size(), illFormed)},
        {"empty", "text/xml", ""},
    };
    for (const auto& c : cases) {
        std::string whole;
        try {
            whole = omba::RenderReport(omba::ComposeSnapshot(c.body, c.contentType));
        } catch (const omba::FeedError& error) {
            whole = omba::ErrorWarning(error.description());
        }
        const std::string headers = c.contentType.empty() ? "" : "Content-Type: " + c.contentType + "\r\n";
        for (const bool chunked : {false, true}) {
            RawServer server(Answer(chunked ? ChunkedResponse(c.body, headers, 4000) : Response(200, c.body, headers)));
            omba::QueryOptions options = OptionsFor(server.Url());
            const omba::QueryOutcome outcome = omba::QueryStation(omba::Credentials{"OMBA", "0"}, "1", options);
            EXPECT_EQ(outcome.snapshot ? omba::RenderReport(*outcome.snapshot) : outcome.failure->warning, whole)
                << c.name << (chunked ? ", chunked" : "");
        }
    }
}

TEST(HostileEncoding, InvalidUtf8ShowsReplacementCharacters) {
    RawServer server(Answer(Response(
        200, "<Feed><Impianto a=\"Citt\xe0\"><Campionamento>\xff\xfe</Campionamento></Impianto></Feed>")));
    std::vector<std::string> warnings;
    omba::QueryOptions options = OptionsFor(server.Url());
    const std::string report = GetCurrentValues("", "1", options, warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(report.substr(0, report.find("\r\n")), "Citt\ufffd - ultimo campionamento: \ufffd\ufffd");
}

TEST(HostileEncoding, Utf16WithoutAMarkIsReadFromItsDeclaration) {
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + std::string(kPlant);
    std::string utf16;
    for (char c : utf8) utf16 += std::string{c, '\0'};
    RawServer server(Answer(Response(200, utf16)));
    std::vector<std::string> warnings;
    omba::QueryOptions options = OptionsFor(server.Url());
    const std::string report = GetCurrentValues("", "1", options, warnings);
    EXPECT_TRUE(warnings.empty()) << warnings[0];
    EXPECT_EQ(report.substr(0, report.find("\r\n")), "P - ultimo campionamento: t");
}

}  // namespace
