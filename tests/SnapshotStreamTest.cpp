// An answer's body read as it arrives, pulled from a source or handed over piece by piece: the
// same report as the body read whole, and a long token that costs the parser few passes.

#include "SnapshotReader.h"
#include "omba/feed/FeedError.h"
#include "omba/feed/Report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::string Plant(const std::string& label, const std::string& inside = "") {
    return "<Feed><Impianto nome=\"" + label + "\"><Campionamento>t</Campionamento>" + inside + "</Impianto></Feed>";
}

// The report, or the failure's description.
std::string Outcome(const auto& read) {
    try {
        return omba::RenderReport(read());
    } catch (const omba::FeedError& error) {
        return "failure: " + error.description();
    }
}

struct HandedCase {
    const char* name;
    std::string contentType;
    std::string body;
};

// Every way the content type and the start pick an encoding; bodies of more than one head and
// piece, with characters that the chunks cut in two.
std::vector<HandedCase> HandedCases() {
    const std::string counters = [] {
        std::string text;
        for (int i = 0; i < 40; ++i) {
            text += "<Contatore nome=\"c\xC3\xA8" + std::to_string(i) + "\"><Valore>" + std::to_string(i) +
                    "</Valore><Parziale>\xE2\x82\xAC</Parziale><UnitaM>m\xC2\xB3</UnitaM></Contatore>";
        }
        return text;
    }();
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + Plant("Pozzo \xE8", counters.substr(0, 200));
    return {
        {"no content type", "", Plant("P", counters)},
        {"charset utf-8 and a byte-order mark", "text/xml; charset=utf-8", "\xEF\xBB\xBF" + Plant("P", counters)},
        {"two byte-order marks, no charset", "", "\xEF\xBB\xBF\xEF\xBB\xBF" + Plant("P", counters)},
        {"declared latin-1", "", latin1},
        {"charset latin-1", "text/xml; charset=ISO-8859-1", Plant("Pozzo \xE8", counters.substr(0, 100))},
        {"ill-formed bytes", "text/xml", Plant("P\xFF\xC3", counters + "<IngressoDigitale n=\"\xE2\x82\"><Valore>\x80</Valore></IngressoDigitale>")},
        {"unknown charset", "text/xml; charset=x-nowhere", Plant("P", counters)},
        {"not well-formed late", "", Plant("P", counters) + "<"},
        {"empty", "text/xml", ""},
    };
}

TEST(BodyStream, HandedOverInAnyChunksReadsAsTheWholeBody) {
    for (const HandedCase& c : HandedCases()) {
        const std::string whole = Outcome([&] { return omba::ComposeSnapshot(c.body, c.contentType); });
        for (const std::size_t chunk : {1u, 7u, 4096u}) {
            const std::string pushed = Outcome([&] {
                omba::BodyStream stream(c.contentType, c.body.size(), {}, 64, 13);
                for (std::size_t at = 0; at < c.body.size(); at += chunk) {
                    stream.Add(std::string_view(c.body).substr(at, chunk));
                }
                return stream.Finish();
            });
            EXPECT_EQ(pushed, whole) << c.name << ", chunks of " << chunk;
        }
    }
}

TEST(BodyStream, TheCheckpointEndsTheReading) {
    const std::string body = Plant(std::string(9u << 20, 'x'));
    int calls = 0;
    omba::BodyStream stream("", 0, [&calls] {
        if (++calls == 2) throw omba::FeedError(omba::FeedError::Kind::Http, "late");
    });
    EXPECT_THROW(
        for (std::size_t at = 0; at < body.size(); at += 16384) stream.Add(std::string_view(body).substr(at, 16384)),
        omba::FeedError);
    EXPECT_EQ(calls, 2);
}

// A plant whose label is one token of 4 MiB, read in pieces of 1 KiB: each piece grows to what
// the parser still holds unparsed, so the source is asked a few dozen times, not 4,096.
TEST(BodyStream, ALongTokenIsReadInFewPieces) {
    const std::string body = Plant(std::string(4u << 20, 'x'));
    std::size_t at = 0;
    int calls = 0;
    const omba::BodySource source = [&](char* into, std::size_t room) {
        ++calls;
        const std::size_t size = std::min(room, body.size() - at);
        std::copy_n(body.data() + at, size, into);
        at += size;
        return size;
    };
    const omba::StationSnapshot snapshot = omba::ReadBodyInPieces(source, body.size(), 64, 1024);
    EXPECT_EQ(snapshot.plantLabel.size(), 4u << 20);
    EXPECT_LT(calls, 64);
}

}  // namespace
