// How one streaming pass reads an answer into a station snapshot: what counts as a channel, what
// a field holds, and what an answer may cost.

#include "SnapshotReader.h"
#include "omba/feed/Report.h"
#include "omba/feed/FeedError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using omba::ComposeReport;
using omba::FeedError;
using omba::ReadSnapshot;

constexpr char kReplacement[] = "\xEF\xBF\xBD";

std::string Plant(const std::string& inside, const std::string& dtd = "") {
    return dtd + "<Feed><Impianto nome=\"P\"><Campionamento>t</Campionamento>" + inside + "</Impianto></Feed>";
}

std::string Digital(const std::string& label, const std::string& value) {
    return "<IngressoDigitale n=\"" + label + "\"><Valore>" + value + "</Valore></IngressoDigitale>";
}

// The lines of the digital inputs' section, each ended by CR LF.
std::string DigitalLines(const std::string& report) {
    const std::string start = "INGRESSI DIGITALI:\r\n";
    const std::size_t from = report.find(start) + start.size();
    return report.substr(from, report.find("\r\n\r\nUSCITE DIGITALI:") + 2 - from);
}

struct FieldCase {
    const char* name;
    std::string body;
    std::string lines;  // the digital inputs' lines
};

class DigitalInputLines : public testing::TestWithParam<FieldCase> {};

TEST_P(DigitalInputLines, AreAsExpected) {
    EXPECT_EQ(DigitalLines(ComposeReport(GetParam().body)), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Snapshot, DigitalInputLines,
    testing::Values(
        // Elements that an entity's replacement text brings count as if written in place.
        FieldCase{"ChannelsFromAnEntityCount",
                  Plant("&ch;" + Digital("B", "2") + "&ch;",
                        "<!DOCTYPE Feed [<!ENTITY ch \"<IngressoDigitale n='E'><Valore>1</Valore></IngressoDigitale>\">]>"),
                  "E: 1\r\nB: 2\r\nE: 1\r\n"},
        FieldCase{"AValueFromAnEntityCounts",
                  Plant("<IngressoDigitale n=\"D\">&v;</IngressoDigitale>", "<!DOCTYPE Feed [<!ENTITY v \"<Valore>7</Valore>\">]>"),
                  "D: 7\r\n"},
        // A label is the attribute value after XML's normalisation, not trimmed.
        FieldCase{"ALabelIsNotTrimmed", Plant(Digital(" u&#32;", "1")), " u : 1\r\n"},
        FieldCase{"ALabelsWhiteSpaceIsNormalised", Plant(Digital("a\tb\nc", "1")), "a b c: 1\r\n"},
        FieldCase{"ALabelKeepsACharacterReferenceToALineFeed", Plant(Digital("a&#10;b", "1")), "a\nb: 1\r\n"},
        // Element text is trimmed of XML white space, inner text is kept.
        FieldCase{"ElementTextIsTrimmed", Plant(Digital("D", "\n  1 0 \t")), "D: 1 0\r\n"},
        FieldCase{"TextFromEntitiesAndCharacterReferencesJoins",
                  Plant(Digital("D", "a&amp;b&#65;&e;c"), "<!DOCTYPE Feed [<!ENTITY e \"-\">]>"), "D: a&bA-c\r\n"},
        FieldCase{"LineBreaksInsideAValueStay", Plant(Digital("D", "1\r\n2\n3")), "D: 1\n2\n3\r\n"},
        // Text that could drive a terminal becomes U+FFFD; TAB, LF and CR LF stay.
        FieldCase{"ANextLineControlBecomesTheReplacementCharacter", Plant(Digital("D", "1&#x85;2")),
                  "D: 1" + std::string(kReplacement) + "2\r\n"},
        FieldCase{"ALoneCarriageReturnIsAControl", Plant(Digital("D", "1&#13;2")), "D: 1" + std::string(kReplacement) + "2\r\n"},
        FieldCase{"CarriageReturnBeforeLineFeedStays", Plant(Digital("D", "1&#13;&#10;2")), "D: 1\r\n2\r\n"},
        FieldCase{"TabStays", Plant(Digital("D", "1&#9;2")), "D: 1\t2\r\n"},
        FieldCase{"ASecondLevelControlInALabel", Plant(Digital("x&#x9B;y", "1")),
                  "x" + std::string(kReplacement) + "y: 1\r\n"},
        // A channel inside another's value is a channel of its own, and its text is also the outer value's.
        FieldCase{"NestedChannelsEachCount",
                  Plant("<IngressoDigitale n=\"O\"><Valore>1<IngressoDigitale n=\"I\"><Valore>2</Valore>"
                        "</IngressoDigitale></Valore></IngressoDigitale>"),
                  "O: 12\r\nI: 2\r\n"}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

TEST(Snapshot, HoldsEachFieldAsTheReportShowsIt) {
    const omba::StationSnapshot snapshot = ReadSnapshot(Plant(
        "<IngressoAnalogico n=\"L\"><Valore>2.35</Valore><UnitaM>m</UnitaM></IngressoAnalogico>" + Digital("D", "0") +
        "<UscitaDigitale n=\"U\"><Valore>1</Valore></UscitaDigitale>"
        "<Contatore n=\"C\"><Valore>182</Valore><Parziale>34</Parziale><UnitaM>m3</UnitaM></Contatore>"));
    EXPECT_EQ(snapshot.plantLabel, "P");
    EXPECT_EQ(snapshot.sampled, "t");
    ASSERT_EQ(snapshot.analogInputs().size(), 1u);
    EXPECT_EQ(snapshot.analogInputs()[0].label, "L");
    EXPECT_EQ(snapshot.analogInputs()[0].value, "2.35");
    EXPECT_EQ(snapshot.analogInputs()[0].unit, "m");
    ASSERT_EQ(snapshot.digitalInputs().size(), 1u);
    EXPECT_EQ(snapshot.digitalInputs()[0].value, "0");
    ASSERT_EQ(snapshot.digitalOutputs().size(), 1u);
    EXPECT_EQ(snapshot.digitalOutputs()[0].label, "U");
    ASSERT_EQ(snapshot.counters().size(), 1u);
    EXPECT_EQ(snapshot.counters()[0].partial, "34");
    EXPECT_EQ(snapshot.counters()[0].unit, "m3");
}

TEST(Snapshot, StaysValidWhenMoved) {
    omba::StationSnapshot first = ReadSnapshot(Plant(Digital("D&amp;E", "  long enough to leave the small buffer  ")));
    omba::StationSnapshot moved = std::move(first);
    EXPECT_EQ(omba::RenderReport(moved), ComposeReport(Plant(Digital("D&amp;E", "long enough to leave the small buffer"))));
}

// The parser gets the text in pieces; a field that spans two pieces is still read whole.
TEST(Snapshot, AFieldAcrossThePiecesOfTheTextIsWhole) {
    const std::string value(3000, 'v');
    for (const std::size_t pad : {(4u << 20) - 1500, (4u << 20) - 2, (4u << 20) + 10}) {
        const std::string body = "<Feed>" + std::string(pad, ' ') + "<Impianto n=\"P\"><Campionamento>" +
                                 value + "</Campionamento></Impianto></Feed>";
        EXPECT_EQ(ReadSnapshot(body).sampled, value) << pad;
    }
}

TEST(Snapshot, AnAttributeThatTheDtdSuppliesIsNoLabel) {
    const std::string dtd = "<!DOCTYPE Feed [<!ATTLIST Impianto d CDATA \"predefinito\">]>";
    try {
        ComposeReport(dtd + "<Feed><Impianto><Campionamento>t</Campionamento></Impianto></Feed>");
        FAIL() << "a default attribute was taken for a label";
    } catch (const FeedError& error) {
        EXPECT_EQ(error.kind(), FeedError::Kind::MissingNode);
        EXPECT_NE(error.description().find("non ha attributi"), std::string::npos) << error.description();
    }
    EXPECT_EQ(ReadSnapshot(dtd + "<Feed><Impianto n=\"P\"><Campionamento>t</Campionamento></Impianto></Feed>").plantLabel, "P");
}

TEST(Snapshot, TheFirstFailureByPositionCountsWhenChannelsNest) {
    // The inner channel ends first, yet the outer one comes first in the report.
    const std::string body = Plant(
        "<IngressoDigitale n=\"O\"><IngressoDigitale n=\"I\"/></IngressoDigitale>");
    try {
        ComposeReport(body);
        FAIL() << "no failure";
    } catch (const FeedError& error) {
        EXPECT_NE(error.description().find("\"IngressoDigitale\" n. 1 "), std::string::npos) << error.description();
    }
}

struct CostCase {
    const char* name;
    std::string body;
    FeedError::Kind kind;
    std::string inDescription;
};

class CostlyAnswer : public testing::TestWithParam<CostCase> {};

// An answer may not cost far more than its size: each of these ends in its failure, at once.
TEST_P(CostlyAnswer, FailsWithItsReason) {
    try {
        const std::string report = ComposeReport(GetParam().body);
        FAIL() << "composed " << report.size() << " bytes";
    } catch (const FeedError& error) {
        EXPECT_EQ(error.kind(), GetParam().kind) << error.description();
        EXPECT_NE(error.description().find(GetParam().inDescription), std::string::npos) << error.description();
    }
}

std::string EntityRepeated(std::size_t entityBytes, std::size_t references, const std::string& where) {
    std::string refs;
    for (std::size_t i = 0; i < references; ++i) refs += "&big;";
    const std::string dtd = "<!DOCTYPE Feed [<!ENTITY big \"" + std::string(entityBytes, 'x') + "\">]>";
    if (where == "value") return Plant(Digital("D", refs), dtd);
    return Plant("<Nota>" + refs + "</Nota>", dtd);
}

std::string DefaultAttributes(std::size_t attributes, std::size_t elements) {
    std::string dtd = "<!DOCTYPE Feed [<!ATTLIST Nota";
    for (std::size_t i = 0; i < attributes; ++i) dtd += " a" + std::to_string(i) + " CDATA \"\"";
    dtd += ">]>";
    std::string notes;
    for (std::size_t i = 0; i < elements; ++i) notes += "<Nota/>";
    return Plant(notes, dtd);
}

// Every one of `elements` start tags names an attribute under one long namespace: the parser
// spells the namespace out for each of them.
std::string PrefixedAttributes(std::size_t namespaceBytes, std::size_t elements) {
    std::string notes;
    for (std::size_t i = 0; i < elements; ++i) notes += "<Nota p:a=\"\"/>";
    return "<Feed xmlns:p=\"urn:" + std::string(namespaceBytes, 'u') + "\">" + Plant(notes) + "</Feed>";
}

// The same from the DTD: a defaulted namespace declaration and a defaulted attribute under it.
std::string DefaultedNamespace(std::size_t namespaceBytes, std::size_t elements) {
    const std::string dtd = "<!DOCTYPE Feed [<!ATTLIST Nota xmlns:p CDATA \"urn:" + std::string(namespaceBytes, 'u') +
                            "\" p:a CDATA \"\">]>";
    std::string notes;
    for (std::size_t i = 0; i < elements; ++i) notes += "<Nota/>";
    return Plant(notes, dtd);
}

std::string Nested(std::size_t depth) {
    std::string open, close;
    for (std::size_t i = 0; i < depth; ++i) {
        open += "<G>";
        close += "</G>";
    }
    return open + Plant("") + close;
}

INSTANTIATE_TEST_SUITE_P(
    Snapshot, CostlyAnswer,
    testing::Values(
        CostCase{"AnEntityRepeatedInAValue", EntityRepeated(100'000, 10'000, "value"), FeedError::Kind::TooLarge,
                 "si espande oltre la dimensione consentita"},
        CostCase{"AnEntityRepeatedOutsideTheReport", EntityRepeated(100'000, 10'000, "elsewhere"),
                 FeedError::Kind::TooLarge, "si espande oltre la dimensione consentita"},
        CostCase{"DefaultAttributesOnEveryElement", DefaultAttributes(20'000, 20'000), FeedError::Kind::TooLarge,
                 "gli attributi che il suo DTD aggiunge"},
        CostCase{"NestingDeeperThanTwoHundredFiftySix", Nested(300), FeedError::Kind::MissingNode,
                 "annidati oltre 256 livelli"},
        // 280 kB of text that make the parser handle 512 MB of names.
        CostCase{"APrefixedAttributeUnderALongNamespaceOnEveryElement", PrefixedAttributes(256 * 1024, 2'000),
                 FeedError::Kind::TooLarge, "il documento XML"},
        CostCase{"ADefaultedNamespaceAndAttributeOnEveryElement", DefaultedNamespace(256 * 1024, 2'000),
                 FeedError::Kind::TooLarge, "il documento XML"},
        // The bound on an attribute value holds for every attribute, not only for labels.
        CostCase{"AnAttributeValueOverTenMillionBytesThatIsNoLabel",
                 "<Feed x=\"" + std::string(10'000'001, 'v') + "\">" + Plant("") + "</Feed>", FeedError::Kind::MissingNode,
                 "un valore di attributo supera 10000000 byte"}),
    [](const testing::TestParamInfo<CostCase>& info) { return std::string(info.param.name); });

// Mending a C1 control (2 bytes) into U+FFFD (3 bytes) is no entity's doing: a 3.09 MB document
// without entities, whose labels are NEL controls, makes a report half as large again as its
// labels, and is read.
TEST(Snapshot, LabelsCountAtTheirSizeBeforeControlsAreMended) {
    std::string nels;
    for (int i = 0; i < 515'000; ++i) nels += "\xC2\x85";
    std::string mended;
    for (int i = 0; i < 515'000; ++i) mended += kReplacement;
    const std::string body = Plant(Digital(nels, "1") + Digital(nels, "2") + Digital(nels, "3"));
    ASSERT_GT(body.size(), 3'090'000u);
    EXPECT_EQ(DigitalLines(ComposeReport(body)), mended + ": 1\r\n" + mended + ": 2\r\n" + mended + ": 3\r\n");
}

TEST(Snapshot, NestingOfTwoHundredFiftySixLevelsIsRead) {
    EXPECT_EQ(ReadSnapshot(Nested(253)).plantLabel, "P");  // the plant's child stands at depth 256
}

// Many attributes in one start tag: the check for duplicates stays linear, so this ends with a
// report (its time is measured in the benchmarks).
TEST(Snapshot, AStartTagWithAHundredThousandAttributesIsRead) {
    std::string tag = "<Impianto n=\"P\"";
    for (int i = 0; i < 100'000; ++i) tag += " a" + std::to_string(i) + "=\"\"";
    EXPECT_EQ(ReadSnapshot("<Feed>" + tag + "><Campionamento>t</Campionamento></Impianto></Feed>").plantLabel, "P");
}

}  // namespace
