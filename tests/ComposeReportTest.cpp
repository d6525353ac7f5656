/*
 * Checks the exact text ComposeReport makes of a feed body, and the FeedError it raises where no
 * report can be made. Two tables carry the small cases: each row of the first pairs a body with
 * its whole report, each row of the second pairs one with an error kind and a piece of the
 * message. Plant wraps a fragment in a minimal plant, so a row can show just the markup it is
 * about, and rows that need another root, label or prolog spell out their body. Separate tests
 * cover sizes, the element limit per kind and external files.
 */
#include "SnapshotReader.h"
#include "omba/feed/Report.h"
#include "omba/feed/FeedError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

using omba::ComposeReport;
using omba::FeedError;

// The four headings of a report without channels, each after an empty line.
constexpr char kEmptySections[] =
    "\r\nINGRESSI ANALOGICI: \r\n\r\nINGRESSI DIGITALI:\r\n\r\nUSCITE DIGITALI:\r\n\r\nCONTATORI:\r\n";

// Puts the fragment after the sample, inside the plant, and copies it unescaped, so a row can also
// slip in malformed markup. With an empty or channel-only fragment the header comes out as "P -
// ultimo campionamento: t", which is what kHeaderP spells.
std::string Plant(const std::string& inside) {
    return "<Feed><Impianto nome=\"P\"><Campionamento>t</Campionamento>" + inside + "</Impianto></Feed>";
}

TEST(ComposeReport, WritesTheWorkedExampleExactly) {
    // The root here is Risposta while other rows use Feed or have Impianto itself as the root: the
    // root's name plays no part in finding plants and channels.
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Risposta><Impianto nome=\"Pozzo Nord\">"
        "<Campionamento>06/07/06 10:15</Campionamento>"
        "<IngressoAnalogico nome=\"Livello\"><Valore>2.35</Valore><UnitaM>m</UnitaM></IngressoAnalogico>"
        "<IngressoAnalogico nome=\"Pressione\"><Valore>4.1</Valore><UnitaM>bar</UnitaM></IngressoAnalogico>"
        "<IngressoDigitale nome=\"Allarme\"><Valore>0</Valore></IngressoDigitale>"
        "<Contatore nome=\"Volume\"><Valore>182</Valore><Parziale>34</Parziale><UnitaM>m3</UnitaM></Contatore>"
        "</Impianto></Risposta>";
    // The analog heading ends in a space before its line break and the other three do not; the
    // comparison is byte for byte, so that space must stay. An analog line is label, value and
    // unit, a digital line label and value, and a counter puts its partial in brackets between
    // value and unit.
    const std::string expected =
        "Pozzo Nord - ultimo campionamento: 06/07/06 10:15\r\n"
        "\r\n"
        "INGRESSI ANALOGICI: \r\n"
        "Livello: 2.35 m\r\n"
        "Pressione: 4.1 bar\r\n"
        "\r\n"
        "INGRESSI DIGITALI:\r\n"
        "Allarme: 0\r\n"
        "\r\n"
        "USCITE DIGITALI:\r\n"
        "\r\n"
        "CONTATORI:\r\n"
        "Volume: 182 (parziale: 34) m3\r\n";
    const std::string report = ComposeReport(body);
    EXPECT_EQ(report, expected);
    EXPECT_EQ(report.size(), 211u);
}

TEST(ComposeReport, WithoutChannelsGivesTheHeaderAndEightyTwoCharacters) {
    const std::string header = "P - ultimo campionamento: t";
    const std::string report = ComposeReport(Plant(""));
    EXPECT_EQ(report, header + "\r\n" + kEmptySections);
    // The 82 are the CR LF that ends the header plus the 80 characters of kEmptySections: 24 + 22
    // + 20 + 14, each heading counted with the line break before and after it. For this header of
    // 27 characters the report has 109.
    EXPECT_EQ(report.size(), header.size() + 82);
}

// One row of the table of successful reports. The strings are owned because many are joined at run
// time from Plant, kHeaderP and kEmptySections.
struct ReportCase {
    // Becomes the end of the test's name, so it must be unique in its table and hold only letters,
    // digits or underscores, as GoogleTest demands.
    const char* name;
    std::string body;
    std::string expected;
};

class ReportContent : public testing::TestWithParam<ReportCase> {};

// Compares the whole report, so a stray or lost line break fails too. A FeedError is not caught
// here: it escapes to GoogleTest, which counts it as a failure of that row.
TEST_P(ReportContent, IsComposedAsExpected) {
    EXPECT_EQ(ComposeReport(GetParam().body), GetParam().expected);
}

// Ends with the header's own CR LF. The sections appended to it start with another, and the two
// together make the empty line before the first heading.
const std::string kHeaderP = "P - ultimo campionamento: t\r\n";

// Two rows hide a step. In "Nord &#38;#38; Sud" the parser resolves the first reference while
// reading the declaration, which leaves "Nord &#38; Sud", and the second where the entity is used,
// which gives "Nord & Sud"; with a single level the stored text would hold a bare ampersand. In
// the encoding row the letters are UTF-8 bytes under an ISO-8859-1 declaration: were that
// declaration obeyed, each accented letter would turn into two characters.
INSTANTIATE_TEST_SUITE_P(
    ComposeReport, ReportContent,
    testing::Values(
        ReportCase{"ChannelsOutsideThePlantAreListed",
                   "<Feed><IngressoDigitale a=\"Prima\"><Valore>1</Valore></IngressoDigitale>"
                   "<Impianto a=\"P\"><Campionamento>t</Campionamento></Impianto>"
                   "<Gruppo><UscitaDigitale a=\"Pompa\"><Valore>0</Valore></UscitaDigitale></Gruppo></Feed>",
                   kHeaderP + "\r\nINGRESSI ANALOGICI: \r\n\r\nINGRESSI DIGITALI:\r\nPrima: 1\r\n"
                              "\r\nUSCITE DIGITALI:\r\nPompa: 0\r\n\r\nCONTATORI:\r\n"},
        ReportCase{"TwoPlantsHeaderNamesTheFirstSectionsListBoth",
                   "<Feed><Impianto a=\"P\"><Campionamento>t</Campionamento>"
                   "<IngressoDigitale a=\"A\"><Valore>1</Valore></IngressoDigitale></Impianto>"
                   "<Impianto a=\"Q\"><Campionamento>u</Campionamento>"
                   "<IngressoDigitale a=\"B\"><Valore>0</Valore></IngressoDigitale></Impianto></Feed>",
                   kHeaderP + "\r\nINGRESSI ANALOGICI: \r\n\r\nINGRESSI DIGITALI:\r\nA: 1\r\nB: 0\r\n"
                              "\r\nUSCITE DIGITALI:\r\n\r\nCONTATORI:\r\n"},
        ReportCase{"TheLabelIsTheFirstAttributeWhateverItsName",
                   Plant("<IngressoDigitale id=\"7\" nome=\"Porta\"><Valore>1</Valore></IngressoDigitale>"),
                   kHeaderP + "\r\nINGRESSI ANALOGICI: \r\n\r\nINGRESSI DIGITALI:\r\n7: 1\r\n"
                              "\r\nUSCITE DIGITALI:\r\n\r\nCONTATORI:\r\n"},
        ReportCase{"OnlyTheChildrenItsKindReadsAreShown",
                   Plant("<IngressoDigitale a=\"D\"><Valore>1</Valore><UnitaM>V</UnitaM><Parziale>9</Parziale>"
                         "</IngressoDigitale>"),
                   kHeaderP + "\r\nINGRESSI ANALOGICI: \r\n\r\nINGRESSI DIGITALI:\r\nD: 1\r\n"
                              "\r\nUSCITE DIGITALI:\r\n\r\nCONTATORI:\r\n"},
        ReportCase{"ValuesAreCopiedAsWrittenAndTheFirstChildOfANameCounts",
                   Plant("<IngressoAnalogico a=\"L\"><Valore>1,5</Valore><Valore>2</Valore><UnitaM>m</UnitaM>"
                         "</IngressoAnalogico><Contatore a=\"C\"><UnitaM>l</UnitaM><Parziale>007</Parziale>"
                         "<Valore>-0</Valore></Contatore>"),
                   kHeaderP + "\r\nINGRESSI ANALOGICI: \r\nL: 1,5 m\r\n\r\nINGRESSI DIGITALI:\r\n"
                              "\r\nUSCITE DIGITALI:\r\n\r\nCONTATORI:\r\nC: -0 (parziale: 007) l\r\n"},
        ReportCase{"PrettyPrintedTextIsTrimmedButInnerSpaceKeptAndLabelsAsWritten",
                   "<Feed>\n  <Impianto a=\"  P  \">\n    <Campionamento>\n      06/07/06  10:15\n    "
                   "</Campionamento>\n  </Impianto>\n</Feed>\n",
                   "  P   - ultimo campionamento: 06/07/06  10:15\r\n" + std::string(kEmptySections)},
        ReportCase{"TextContentTakesCdataEntitiesAndDescendantsButNoComments",
                   "<!DOCTYPE Feed [<!ENTITY luogo \"Pozzo &amp; Nord\">]>"
                   "<Feed><Impianto a=\"&luogo;\"><Campionamento><!-- ora -->ore <![CDATA[<10>]]> &luogo; "
                   "<b>oggi</b><?pi x?></Campionamento></Impianto></Feed>",
                   "Pozzo & Nord - ultimo campionamento: ore <10> Pozzo & Nord oggi\r\n" +
                       std::string(kEmptySections)},
        ReportCase{"EmptyLabelsAndValuesGiveEmptyFields",
                   Plant("<UscitaDigitale a=\"\"><Valore/></UscitaDigitale>"),
                   kHeaderP + "\r\nINGRESSI ANALOGICI: \r\n\r\nINGRESSI DIGITALI:\r\n"
                              "\r\nUSCITE DIGITALI:\r\n: \r\n\r\nCONTATORI:\r\n"},
        ReportCase{"DefaultNamespaceMatchesAndItsDeclarationIsNoLabel",
                   "<Feed xmlns=\"urn:omba\"><Impianto xmlns:x=\"urn:x\" x:nome=\"P\">"
                   "<Campionamento>t</Campionamento><x:IngressoDigitale a=\"no\"><Valore>1</Valore>"
                   "</x:IngressoDigitale></Impianto></Feed>",
                   kHeaderP + std::string(kEmptySections)},
        ReportCase{"AnEntityOfTheDocumentNamingAnotherOfItsOwnBesideAnExternalDtd",
                   "<!DOCTYPE Feed SYSTEM \"feed.dtd\" [<!ENTITY a \"&b;\"><!ENTITY b \"Nord &#38;#38; Sud\">]>"
                   "<Feed><Impianto a=\"Pozzo &a;\"><Campionamento>t</Campionamento></Impianto></Feed>",
                   "Pozzo Nord & Sud - ultimo campionamento: t\r\n" + std::string(kEmptySections)},
        ReportCase{"TheDeclaredEncodingIsIgnoredForDecodedText",
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Feed><Impianto a=\"Città\">"
                   "<Campionamento>luned\u00ec</Campionamento></Impianto></Feed>",
                   "Citt\u00e0 - ultimo campionamento: luned\u00ec\r\n" + std::string(kEmptySections)}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// One row of the table of bodies that must raise an error instead of giving a report.
struct FailureCase {
    const char* name;
    std::string body;
    FeedError::Kind kind;
    // Looked for anywhere in the description, so a row fixes the telling part, such as the
    // element, its number or the entity's name, and leaves the rest of the wording free.
    std::string inDescription;
};

class ReportFailure : public testing::TestWithParam<FailureCase> {};

// Passes only by way of the catch block. FAIL leaves the test at once and prints the report that
// should not exist; an exception of another type is not caught and fails the row as well.
TEST_P(ReportFailure, RaisesTheErrorAndNoReport) {
    try {
        const std::string report = ComposeReport(GetParam().body);
        FAIL() << "composed a report: " << report;
    } catch (const FeedError& error) {
        EXPECT_EQ(error.kind(), GetParam().kind);
        EXPECT_NE(error.description().find(GetParam().inDescription), std::string::npos) << error.description();
    }
}

// Also expected for an empty body and for the HTML page with its unclosed br, whereas plain text
// such as "Service Unavailable" must give kNotWellFormed. The rows thus fix which of the two
// messages each sort of body gets.
const std::string kNoPlant = "alcun elemento \"Impianto\"";

// Follows each character with a zero byte, low byte first, which is UTF-16LE for ASCII input only.
std::string Utf16Le(const std::string& ascii) {
    std::string wide;
    // The braces matter: they build a string of the two listed characters, while parentheses would
    // take c as a count and give that many zero bytes.
    for (char c : ascii) wide += std::string{c, '\0'};
    return wide;
}
const std::string kNotWellFormed = "non ben formato";

// Elements are numbered from 1 within their kind, so the second analog input, the one lacking its
// unit, is "n. 2". The truncated row keeps 60 characters, which end in "</I": label and sample are
// complete and just the closing tags are cut. In the parameter entity row the declaration of nome
// stands after a reference that is not read, and XML has a non-validating parser ignore entity
// declarations from there on. The UCS-4 row passes a length of 4 because a string built from the
// bare literal would end at its first zero byte.
INSTANTIATE_TEST_SUITE_P(
    ComposeReport, ReportFailure,
    testing::Values(
        FailureCase{"EmptyBody", "", FeedError::Kind::MissingNode, kNoPlant},
        FailureCase{"NotXml", "Service Unavailable", FeedError::Kind::MissingNode, kNotWellFormed},
        FailureCase{"HtmlPage", "<html><body><p>Errore<br></body></html>", FeedError::Kind::MissingNode, kNoPlant},
        FailureCase{"NoPlant", "<Feed><Contatore a=\"C\"/></Feed>", FeedError::Kind::MissingNode, kNoPlant},
        FailureCase{"PlantWithoutAttributes", "<Impianto><Campionamento>t</Campionamento></Impianto>",
                    FeedError::Kind::MissingNode, "\"Impianto\" n. 1 non ha attributi"},
        FailureCase{"PlantWithoutSample", "<Impianto a=\"P\"><campionamento>t</campionamento></Impianto>",
                    FeedError::Kind::MissingNode, "\"Impianto\" n. 1 non ha l'elemento figlio \"Campionamento\""},
        FailureCase{"SampleOnlyDeeperThanAChild",
                    "<Impianto a=\"P\"><Dati><Campionamento>t</Campionamento></Dati></Impianto>",
                    FeedError::Kind::MissingNode, "\"Campionamento\""},
        FailureCase{"AnalogInputWithoutUnit",
                    Plant("<IngressoAnalogico a=\"L\"><Valore>1</Valore><UnitaM>m</UnitaM></IngressoAnalogico>"
                          "<IngressoAnalogico a=\"M\"><Valore>1</Valore></IngressoAnalogico>"),
                    FeedError::Kind::MissingNode, "\"IngressoAnalogico\" n. 2 non ha l'elemento figlio \"UnitaM\""},
        FailureCase{"ChannelWithoutLabel", Plant("<UscitaDigitale><Valore>1</Valore></UscitaDigitale>"),
                    FeedError::Kind::MissingNode, "\"UscitaDigitale\" n. 1 non ha attributi"},
        FailureCase{"DigitalInputWithoutValue", Plant("<IngressoDigitale a=\"D\"/>"), FeedError::Kind::MissingNode,
                    "\"IngressoDigitale\" n. 1 non ha l'elemento figlio \"Valore\""},
        FailureCase{"CounterWithoutPartial",
                    Plant("<Contatore a=\"C\"><Valore>1</Valore><UnitaM>l</UnitaM></Contatore>"),
                    FeedError::Kind::MissingNode, "\"Contatore\" n. 1 non ha l'elemento figlio \"Parziale\""},
        FailureCase{"PrefixedPlantIsNotAPlant",
                    "<x:Impianto xmlns:x=\"urn:x\" a=\"P\"><Campionamento>t</Campionamento></x:Impianto>",
                    FeedError::Kind::MissingNode, kNoPlant},
        // Well-formedness faults, each in a document that would otherwise compose.
        FailureCase{"UnescapedAmpersand", Plant("<IngressoDigitale a=\"A & B\"><Valore>1</Valore></IngressoDigitale>"),
                    FeedError::Kind::MissingNode, kNotWellFormed},
        FailureCase{"DuplicateAttribute",
                    Plant("<IngressoDigitale a=\"A\" a=\"B\"><Valore>1</Valore></IngressoDigitale>"),
                    FeedError::Kind::MissingNode, kNotWellFormed},
        FailureCase{"LessThanInAttribute",
                    Plant("<IngressoDigitale a=\"A<B\"><Valore>1</Valore></IngressoDigitale>"),
                    FeedError::Kind::MissingNode, kNotWellFormed},
        FailureCase{"TwoRootElements", Plant("") + "<Feed/>", FeedError::Kind::MissingNode, kNotWellFormed},
        FailureCase{"TextAfterTheRoot", Plant("") + "fine", FeedError::Kind::MissingNode, kNotWellFormed},
        FailureCase{"UndefinedEntity", Plant("<IngressoDigitale a=\"&nbsp;\"><Valore>1</Valore></IngressoDigitale>"),
                    FeedError::Kind::MissingNode, kNotWellFormed},
        FailureCase{"UnboundPrefix", Plant("<x:Nota>1</x:Nota>"), FeedError::Kind::MissingNode, kNotWellFormed},
        // An entity that only an external DTD, never read, could declare: in a label as in text.
        FailureCase{"AnEntityOfTheExternalDtdInALabel",
                    "<!DOCTYPE Feed SYSTEM \"feed.dtd\"><Feed><Impianto a=\"Pozzo &nome;\">"
                    "<Campionamento>t</Campionamento></Impianto></Feed>",
                    FeedError::Kind::MissingNode, kNotWellFormed},
        // An entity of the document whose text leads to one of the external DTD, at once or through
        // another declared after it, in a label or in a start tag of its own.
        FailureCase{"ADeclaredEntityNamingAnEntityOfTheExternalDtdInALabel",
                    "<!DOCTYPE Feed SYSTEM \"feed.dtd\" [<!ENTITY a \"&nome;\">]><Feed><Impianto a=\"Pozzo &a;\">"
                    "<Campionamento>t</Campionamento></Impianto></Feed>",
                    FeedError::Kind::MissingNode, "\"nome\""},
        FailureCase{"AnEntityNamingAnotherThatNamesAnEntityOfTheExternalDtdInALabel",
                    "<!DOCTYPE Feed SYSTEM \"feed.dtd\" [<!ENTITY a \"&b;\"><!ENTITY b \"x&nome;\">]>"
                    "<Feed><Impianto a=\"Pozzo &a;\"><Campionamento>t</Campionamento></Impianto></Feed>",
                    FeedError::Kind::MissingNode, "\"nome\""},
        FailureCase{"APlantFromAnEntityWithAnEntityOfTheExternalDtdInItsLabel",
                    "<!DOCTYPE Feed SYSTEM \"feed.dtd\" [<!ENTITY p '<Impianto a=\"Pozzo &nome;\">"
                    "<Campionamento>t</Campionamento></Impianto>'>]><Feed>&p;</Feed>",
                    FeedError::Kind::MissingNode, "\"nome\""},
        FailureCase{"AnEntityAfterAnUnreadParameterEntityInALabel",
                    "<!DOCTYPE Feed [<!ENTITY % p SYSTEM \"p.dtd\"> %p; <!ENTITY nome \"Nord\">]>"
                    "<Feed><Impianto a=\"Pozzo &nome;\"><Campionamento>t</Campionamento></Impianto></Feed>",
                    FeedError::Kind::MissingNode, kNotWellFormed},
        FailureCase{"TruncatedDocument", Plant("").substr(0, 60), FeedError::Kind::MissingNode, kNotWellFormed},
        // The text is UTF-8 whatever its first bytes suggest: UTF-16 bytes here are no document.
        FailureCase{"Utf16BytesAreNoUtf8Document", Utf16Le("<?xml version=\"1.0\"?>" + Plant("")),
                    FeedError::Kind::MissingNode, kNotWellFormed},
        FailureCase{"Ucs4BytesAreNoUtf8Document", std::string("\0\0\0<", 4) + Plant("").substr(1),
                    FeedError::Kind::MissingNode, kNotWellFormed}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Labels count from D0, so the last of count elements is D(count - 1), which the test of the
// largest count relies on.
std::string ManyDigitalInputs(std::size_t count) {
    std::string inside;
    inside.reserve(count * 50);
    for (std::size_t i = 0; i < count; ++i) {
        inside += "<IngressoDigitale n=\"D" + std::to_string(i) + "\"><Valore>1</Valore></IngressoDigitale>";
    }
    return Plant(inside);
}

TEST(ComposeReport, ListsTheLargestCountOfAKind) {
    const std::string report = ComposeReport(ManyDigitalInputs(omba::kMaxElementsPerKind));
    // Finding D32766 directly before the empty line and the next heading shows that the last of
    // 32767 inputs was listed and that nothing follows it in its section.
    EXPECT_NE(report.find("\r\nD32766: 1\r\n\r\nUSCITE DIGITALI:"), std::string::npos);
}

// One element past the limit must raise Overflow rather than give a shortened list, and the
// message must name both the kind and the limit of 32767.
TEST(ComposeReport, RaisesOverflowForOneElementMore) {
    try {
        ComposeReport(ManyDigitalInputs(omba::kMaxElementsPerKind + 1));
        FAIL() << "no overflow";
    } catch (const FeedError& error) {
        EXPECT_EQ(error.kind(), FeedError::Kind::Overflow);
        EXPECT_NE(error.description().find("\"IngressoDigitale\""), std::string::npos);
        EXPECT_NE(error.description().find("32767"), std::string::npos);
    }
}

// A document may name local files; their contents must never reach the report.
TEST(ComposeReport, NeverLoadsExternalEntitiesOrDtds) {
    // The process id keeps test processes that run at the same time out of each other's directory,
    // which each of them deletes at the end.
    const auto dir = std::filesystem::temp_directory_path() / ("omba-xxe-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto secret = dir / "secret.txt";
    const auto dtd = dir / "feed.dtd";
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // body refers to it. The marker differs from the file names, so a message that merely quotes a
    // path does not match.
    std::ofstream(secret) << "SEGRETO";
    std::ofstream(dtd) << "<!ENTITY dtdval \"SEGRETO\">";

    const std::string bodies[] = {
        "<!DOCTYPE Feed [<!ENTITY e SYSTEM \"file://" + secret.string() + "\">]>" +
            "<Feed><Impianto a=\"P\"><Campionamento>&e;</Campionamento></Impianto></Feed>",
        "<!DOCTYPE Feed SYSTEM \"file://" + dtd.string() + "\">" +
            "<Feed><Impianto a=\"P\"><Campionamento>&dtdval;</Campionamento></Impianto></Feed>",
        "<!DOCTYPE Feed [<!ENTITY % p SYSTEM \"file://" + dtd.string() + "\"> %p;]>" +
            "<Feed><Impianto a=\"P\"><Campionamento>&dtdval;</Campionamento></Impianto></Feed>",
    };
    // Either outcome is accepted, a report or a FeedError, as long as the marker is in neither.
    // The checks are EXPECT, not ASSERT, so a failing body does not skip the remaining ones or the
    // removal of the directory.
    for (const std::string& body : bodies) {
        try {
            EXPECT_EQ(ComposeReport(body).find("SEGRETO"), std::string::npos) << body;
        } catch (const FeedError& error) {
            EXPECT_EQ(error.description().find("SEGRETO"), std::string::npos) << body;
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
