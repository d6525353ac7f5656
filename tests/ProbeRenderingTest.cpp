/*
 * Renders probe outcomes as pages in the Prometheus text format and checks them in two ways:
 * against expected lines, and against the same page built with prometheus-cpp. Succeeded reads an
 * XML document into an outcome, RenderProbe or ProbePage writes it, and ExpositionLines picks out
 * the lines that a check is about. ReferencePage shares ParseNumber and ParseSampleTime with the
 * exporter, so comparing with it tests the writing and not the reading of values. The sample time
 * zone is set for the whole process, which is why the fixture puts it back to UTC before each
 * test.
 */
#include "ExporterMetrics.h"
#include "ParseNumber.h"
#include "ProbeMetrics.h"
#include "SampleTime.h"
#include "SnapshotReader.h"
#include "omba/feed/Report.h"

#include "support/ExpositionLines.h"

#include <gtest/gtest.h>
#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Leaves failure unset: on the page that means success 1, status 200 and no failure line.
omba::QueryOutcome Succeeded(const std::string& document) {
    omba::QueryOutcome outcome;
    outcome.snapshot = omba::ReadSnapshot(document);
    return outcome;
}

using omba::test::ExpositionLines;

// Two values here are no numbers, "n.d." and the partial "--", while "2,40" is one, with a decimal
// comma. The line break in the plant's name is written as &#10; because an XML parser turns a raw
// one in an attribute into a space.
constexpr char kStation[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<CurrentValues><Impianto nome=\"Pozzo &quot;Nord&quot; \\ Città&#10;Alta\" imei=\"1\">"
    "<Campionamento>06/07/06 10:15</Campionamento>"
    "<IngressoAnalogico nome=\"Livello\"><Valore>2.35</Valore><UnitaM>m</UnitaM></IngressoAnalogico>"
    "<IngressoAnalogico nome=\"Livello\"><Valore>2,40</Valore><UnitaM>m</UnitaM></IngressoAnalogico>"
    "<IngressoAnalogico nome=\"\"><Valore>-1</Valore><UnitaM></UnitaM></IngressoAnalogico>"
    "<IngressoAnalogico nome=\"Pressione\"><Valore>n.d.</Valore><UnitaM>bar</UnitaM></IngressoAnalogico>"
    "<IngressoAnalogico nome=\"Temperatura &quot;acqua&quot;\"><Valore>14.5</Valore><UnitaM>°C</UnitaM></IngressoAnalogico>"
    "<IngressoDigitale nome=\"Pompa\"><Valore>1</Valore></IngressoDigitale>"
    "<IngressoDigitale nome=\"Pompa\"><Valore>0</Valore></IngressoDigitale>"
    "<UscitaDigitale nome=\"Sirena\\allarme\"><Valore>1</Valore></UscitaDigitale>"
    "<Contatore nome=\"Volume\"><Valore>18250</Valore><Parziale>12</Parziale><UnitaM>m3</UnitaM></Contatore>"
    "<Contatore nome=\"Ore\"><Valore>41200</Valore><Parziale>--</Parziale><UnitaM>h</UnitaM></Contatore>"
    "</Impianto></CurrentValues>";

class ProbeRendering : public testing::Test {
protected:
    // Runs before each test, so a zone chosen by an earlier test does not shift the timestamps of
    // the next.
    void SetUp() override {
        std::string error;
        omba::exporter::UseSampleTimeZone(omba::exporter::FindSampleTimeZone("UTC", error));
    }
};

TEST_F(ProbeRendering, WritesEveryChannelWithItsPlaceAndEscapedLabels) {
    const std::string text = omba::exporter::RenderProbe(Succeeded(kStation), 0.25);
    EXPECT_EQ(ExpositionLines(text, "omba_probe_success"), "omba_probe_success 1\n");
    EXPECT_EQ(ExpositionLines(text, "omba_probe_duration_seconds"), "omba_probe_duration_seconds 0.25\n");
    // Quotes, backslashes and line breaks escaped as the text format wants; UTF-8 as it is.
    EXPECT_EQ(ExpositionLines(text, "omba_station_info"),
              "omba_station_info{plant=\"Pozzo \\\"Nord\\\" \\\\ Città\\nAlta\"} 1\n");
    EXPECT_EQ(ExpositionLines(text, "omba_probe_feed_status_code"), "omba_probe_feed_status_code 200\n");
    // A successful probe has no failure line at all, not one with the value 0.
    EXPECT_EQ(ExpositionLines(text, "omba_probe_failure"), "");
    // Repeated and empty labels stay apart by their place; "n.d." is not a number.
    EXPECT_EQ(ExpositionLines(text, "omba_analog_input"),
              "omba_analog_input{index=\"1\",name=\"Livello\",unit=\"m\"} 2.35\n"
              "omba_analog_input{index=\"2\",name=\"Livello\",unit=\"m\"} 2.4\n"
              "omba_analog_input{index=\"3\",name=\"\",unit=\"\"} -1\n"
              "omba_analog_input{index=\"5\",name=\"Temperatura \\\"acqua\\\"\",unit=\"°C\"} 14.5\n");
    // Places are counted within each kind and start at 1, so the first digital input is 1 although
    // five analog inputs come before it.
    EXPECT_EQ(ExpositionLines(text, "omba_digital_input"),
              "omba_digital_input{index=\"1\",name=\"Pompa\"} 1\n"
              "omba_digital_input{index=\"2\",name=\"Pompa\"} 0\n");
    EXPECT_EQ(ExpositionLines(text, "omba_digital_output"), "omba_digital_output{index=\"1\",name=\"Sirena\\\\allarme\"} 1\n");
    EXPECT_EQ(ExpositionLines(text, "omba_meter_reading{"),
              "omba_meter_reading{index=\"1\",name=\"Volume\",unit=\"m3\"} 18250\n"
              "omba_meter_reading{index=\"2\",name=\"Ore\",unit=\"h\"} 41200\n");
    // The second counter's partial is "--", so it has no line here, while its reading above is
    // still written.
    EXPECT_EQ(ExpositionLines(text, "omba_meter_partial_reading{"), "omba_meter_partial_reading{index=\"1\",name=\"Volume\",unit=\"m3\"} 12\n");
    // The day comes first: 06/07/06 10:15 is 6 July 2006 at 10:15 UTC, or 13335 days of 86400
    // seconds plus 36900.
    EXPECT_EQ(ExpositionLines(text, "omba_sample_timestamp_seconds"), "omba_sample_timestamp_seconds 1152180900\n");
    // The analog "n.d." and the partial "--".
    EXPECT_EQ(ExpositionLines(text, "omba_probe_unparsed_values"), "omba_probe_unparsed_values 2\n");
    // A gauge and not a counter, since the station may reset the reading and a Prometheus counter
    // is expected to grow.
    EXPECT_EQ(ExpositionLines(text, "# TYPE omba_meter_reading gauge"), "# TYPE omba_meter_reading gauge\n");
}

// A sample time that gives no timestamp, of another form or skipped by the zone, counts as a
// value that could not be read.
TEST_F(ProbeRendering, LeavesOutATimestampThatCannotBeKnownAndCountsIt) {
    // In Rome the clocks go from 02:00 to 03:00 on 29 March 2026, so 02:30 never happens there and
    // gives no timestamp. 03:30 is then two hours ahead of UTC, so it becomes 01:30 UTC,
    // 1774747800. The same 02:30 read as UTC exists and gives 1774751400.
    const struct {
        const char* zone;
        const char* sampled;
        const char* timestamp;
        const char* unparsed;
    } cases[] = {
        {"UTC", "6 luglio 2006", "", "omba_probe_unparsed_values 1\n"},
        {"Europe/Rome", "29/03/26 02:30", "", "omba_probe_unparsed_values 1\n"},
        {"Europe/Rome", "29/03/26 03:30", "omba_sample_timestamp_seconds 1774747800\n", "omba_probe_unparsed_values 0\n"},
        {"UTC", "29/03/26 02:30", "omba_sample_timestamp_seconds 1774751400\n", "omba_probe_unparsed_values 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.sampled);
        std::string error;
        // Replaces the zone that SetUp chose; it must come before RenderProbe, which reads the
        // sample time.
        omba::exporter::UseSampleTimeZone(omba::exporter::FindSampleTimeZone(c.zone, error));
        const std::string text = omba::exporter::RenderProbe(
            Succeeded(std::string("<R><Impianto nome=\"P\"><Campionamento>") + c.sampled + "</Campionamento></Impianto></R>"),
            0.1);
        // An unreadable sample time does not fail the probe: the station's other lines are still
        // given.
        EXPECT_EQ(ExpositionLines(text, "omba_probe_success"), "omba_probe_success 1\n");
        EXPECT_EQ(ExpositionLines(text, "omba_station_info"), "omba_station_info{plant=\"P\"} 1\n");
        EXPECT_EQ(ExpositionLines(text, "omba_sample_timestamp_seconds"), c.timestamp);
        EXPECT_EQ(ExpositionLines(text, "omba_probe_unparsed_values"), c.unparsed);
    }
}

TEST_F(ProbeRendering, AFailureGivesSuccessZeroItsReasonTheFeedStatusAndTheDuration) {
    omba::QueryOutcome outcome;
    outcome.failure = omba::QueryFailure{omba::Outcome::Refused, 403, "Errore di autenticazione."};
    const std::string text = omba::exporter::RenderProbe(outcome, 0.5);
    // The prefix takes in all the page's metrics, so this also shows that a failed probe writes no
    // station lines and no count of unparsed values, and that the duration stays last.
    EXPECT_EQ(ExpositionLines(text, "omba_"),
              "omba_probe_success 0\nomba_probe_failure{reason=\"refused\"} 1\nomba_probe_feed_status_code 403\n"
              "omba_probe_duration_seconds 0.5\n");
    // The feed's own message stays off the page; the reason label is what tells the failure.
    EXPECT_EQ(text.find("Errore"), std::string::npos);
}

// The same page built as prometheus-cpp's families and written by its TextSerializer: the
// reference that the page's own writer is held to, byte for byte.
struct ReferencePage {
    // Kept in the order of the page, since the serializer writes them as they stand here.
    std::vector<prometheus::MetricFamily> families;
    // Adds up over all the calls of Kind, so one object serves for one page.
    std::size_t unparsed = 0;

    // The reference holds until the next call, because push_back may move the families. Callers
    // finish adding to one family before they ask for another.
    prometheus::MetricFamily& Family(const std::string& name, const std::string& help) {
        families.push_back({name, help, prometheus::MetricType::Gauge, {}});
        return families.back();
    }
    // The value goes into the gauge member because Family makes each family a gauge; the
    // serializer picks the member by the family's type.
    static void Add(prometheus::MetricFamily& family, std::vector<prometheus::ClientMetric::Label> labels, double value) {
        prometheus::ClientMetric metric;
        metric.label = std::move(labels);
        metric.gauge.value = value;
        family.metric.push_back(std::move(metric));
    }
    // Adds one family for a kind of channel, with a sample for each channel whose text is a
    // number. The family is made before the loop, so it is there even when no channel gives a
    // sample. With partial set, the counter's second value is read in place of its first.
    void Kind(const std::vector<omba::Channel>& channels, const std::string& name, const std::string& help,
              bool withUnit, bool partial) {
        auto& family = Family(name, help);
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const auto number = omba::exporter::ParseNumber(partial ? channels[i].partial : channels[i].value);
            // A skipped channel still uses up its place: in kStation the fourth analog input is
            // unreadable and the fifth keeps index 5.
            if (!number) {
                ++unparsed;
                continue;
            }
            std::vector<prometheus::ClientMetric::Label> labels{{"index", std::to_string(i + 1)},
                                                                 {"name", std::string(channels[i].label)}};
            // Added after index and name, because the serializer keeps the order of the labels and
            // the comparison is by bytes.
            if (withUnit) labels.push_back({"unit", std::string(channels[i].unit)});
            Add(family, std::move(labels), *number);
        }
    }
    // Builds the families in the order that RenderProbe must write them. The count of unparsed
    // values has to follow the channels and the sample time, which raise it.
    std::string Render(const omba::QueryOutcome& outcome, double seconds) {
        Add(Family("omba_probe_success", "Whether the feed gave the station's current values (1) or not (0)."), {},
            outcome.snapshot ? 1 : 0);
        if (outcome.failure) {
            Add(Family("omba_probe_failure",
                       "Why the probe failed, by the reason that /metrics counts (1 on a failed probe)."),
                {{"reason", std::string(omba::OutcomeName(omba::OutcomeOf(outcome)))}}, 1);
        }
        // A failure brings its own status, such as 403, or 0 when no answer came; without a
        // failure the status is 200.
        Add(Family("omba_probe_feed_status_code", "The HTTP status of the feed's answer, 0 when none came."), {},
            outcome.failure ? outcome.failure->status : 200);
        if (outcome.snapshot) {
            const omba::StationSnapshot& s = *outcome.snapshot;
            Add(Family("omba_station_info", "The station's plant (Impianto, its first attribute)."),
                {{"plant", std::string(s.plantLabel)}}, 1);
            Kind(s.analogInputs(), "omba_analog_input",
                 "A station analog input's value (IngressoAnalogico, its Valore), in the unit of the `unit` label.", true,
                 false);
            Kind(s.digitalInputs(), "omba_digital_input", "A station digital input's state (IngressoDigitale, its Valore).",
                 false, false);
            Kind(s.digitalOutputs(), "omba_digital_output", "A station digital output's state (UscitaDigitale, its Valore).",
                 false, false);
            Kind(s.counters(), "omba_meter_reading",
                 "A station counter's reading (Contatore, its Valore), in the unit of the `unit` label; the station may "
                 "reset it.",
                 true, false);
            // The counters are gone through a second time, so one whose value and partial are both
            // unreadable adds two to unparsed.
            Kind(s.counters(), "omba_meter_partial_reading",
                 "A station counter's partial reading (Contatore, its Parziale), in the unit of the `unit` label; the "
                 "station resets it.",
                 true, true);
            // An empty or malformed time, or one that the zone skips, leaves the whole family out
            // and adds one to unparsed.
            if (const auto sampled = omba::exporter::ParseSampleTime(s.sampled)) {
                Add(Family("omba_sample_timestamp_seconds",
                           "When the station sampled its values (Impianto, its Campionamento), in seconds since the epoch."),
                    {}, static_cast<double>(*sampled));
            } else {
                ++unparsed;
            }
            Add(Family("omba_probe_unparsed_values",
                       "Values of this probe that were not numbers, and the sample time when it gave no timestamp."),
                {},
                static_cast<double>(unparsed));
        }
        // Outside the snapshot's branch, so failed probes have it too, and last on the page in
        // both cases.
        Add(Family("omba_probe_duration_seconds", "How long the probe took."), {}, seconds);
        return prometheus::TextSerializer().Serialize(families);
    }
};

// Each value is used as both reading and partial, so one that is no number counts twice. The text
// goes into the XML as it is and must hold no markup.
std::string Counters(const std::vector<std::string>& values) {
    std::string xml = "<R><Impianto nome=\"P\"><Campionamento>01/01/26 12:00</Campionamento>";
    for (const std::string& value : values) {
        xml += "<Contatore nome=\"c\"><Valore>" + value + "</Valore><Parziale>" + value + "</Parziale><UnitaM>u</UnitaM></Contatore>";
    }
    return xml + "</Impianto></R>";
}

TEST_F(ProbeRendering, WritesThePageByteForByteAsTextSerializer) {
    // The second case has a backslash followed by the letter n, which must come out as two
    // backslashes and an n, apart from the \n that stands for a line break. The third goes through
    // signs, bare decimal points, an exponent and more digits than a double holds. The last has no
    // channels, which leaves families without samples.
    const struct {
        const char* name;
        std::string document;
        double seconds;
    } cases[] = {
        {"station with escapes", kStation, 0.25},
        {"labels of every special character",
         "<R><Impianto nome=\"a\\&#10;&quot;b&#10;&#10;\\\\\"><Campionamento>x</Campionamento>"
         "<IngressoDigitale nome=\"&quot;\\n\"><Valore>1</Valore></IngressoDigitale>"
         "<IngressoAnalogico nome=\"l\"><Valore>1</Valore><UnitaM>\\&quot;&#10;</UnitaM></IngressoAnalogico>"
         "</Impianto></R>",
         1.0 / 3.0},
        {"numbers of every size",
         Counters({"0", "-0", "0.1", "1,5", "123456789012345678", "99999999999999999999999", "0.000000000001",
                   "3.141592653589793238", "-42", "+7", "1.", ".5", "1e5"}),
         123.456},
        {"a station with nothing", "<R><Impianto nome=\"\"><Campionamento></Campionamento></Impianto></R>", 0},
    };
    for (const auto& c : cases) {
        const omba::QueryOutcome outcome = Succeeded(c.document);
        // A new ReferencePage each time, since its families and its count would carry over.
        EXPECT_EQ(omba::exporter::RenderProbe(outcome, c.seconds), ReferencePage().Render(outcome, c.seconds)) << c.name;
    }
    omba::QueryOutcome failed;
    // Status 0 covers a failure that has no HTTP answer behind it.
    failed.failure = omba::QueryFailure{omba::Outcome::Busy, 0, "occupato"};
    EXPECT_EQ(omba::exporter::RenderProbe(failed, 2.5), ReferencePage().Render(failed, 2.5));
}

// A page sent a piece at a time is the page written whole, whatever the pieces' bounds cut.
TEST_F(ProbeRendering, ThePiecesMakeTheWholePage) {
    std::vector<std::string> values;
    // Multiples of 7 are unreadable, 429 of the 3000. The other 2571 give two samples each, enough
    // to fill several pieces, with gaps in the index along the way.
    for (int i = 0; i < 3000; ++i) values.push_back(i % 7 == 0 ? "n.d." : std::to_string(i) + ".5");
    const std::string document = Counters(values);
    const omba::QueryOutcome outcome = Succeeded(document);
    const std::string whole = omba::exporter::RenderProbe(outcome, 0.75);
    // Declared after the outcome and its document, so both outlive the page while it is read in
    // pieces.
    omba::exporter::ProbePage page(outcome, 0.75);
    std::string joined;
    int pieces = 0;
    // Next fills one piece and tells whether more follow. The last piece comes with false, so it
    // is joined before the loop looks at the result.
    for (bool more = true; more; ++pieces) {
        std::string piece;
        more = page.Next(piece);
        // A piece may pass kPieceBytes, but by no more than 1024 bytes.
        EXPECT_LE(piece.size(), omba::exporter::ProbePage::kPieceBytes + 1024);
        joined += piece;
    }
    // Makes sure that the page really was split; in a single piece the comparison below would show
    // nothing.
    EXPECT_GT(pieces, 3);
    EXPECT_EQ(joined, whole);
    EXPECT_EQ(whole, ReferencePage().Render(outcome, 0.75));
}

}  // namespace

// A label value longer than Prometheus' label_value_length_limit would fail the whole scrape: it
// is cut to 1,024 bytes, never inside a character.
TEST_F(ProbeRendering, CutsLongLabelValuesOnACharacterBoundary) {
    // kept is in bytes. With 1022 letters the three-byte € would reach 1025, so all of it goes and
    // 1022 bytes stay, two short of the limit. With 1021 it ends exactly at 1024 and stays, and
    // the b is dropped.
    const struct {
        std::string name;
        std::size_t kept;
    } cases[] = {
        {std::string(1024, 'a'), 1024},
        {std::string(1025, 'a'), 1024},
        {std::string(1023, 'a') + "\u00e0", 1023},        // à would end at byte 1025
        {std::string(1022, 'a') + "\u20ac", 1022},        // € would end at byte 1025
        {std::string(1021, 'a') + "\u20ac" + "b", 1024},  // € ends at byte 1024
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size());
        const std::string text = omba::exporter::RenderProbe(
            Succeeded("<R><Impianto nome=\"P\"><Campionamento>x</Campionamento>"
                      "<IngressoDigitale nome=\"" + c.name + "\"><Valore>1</Valore></IngressoDigitale></Impianto></R>"),
            0.1);
        // The value ends at the cut, with no mark added to show that it was shortened.
        EXPECT_EQ(ExpositionLines(text, "omba_digital_input{"),
                  "omba_digital_input{index=\"1\",name=\"" + c.name.substr(0, c.kept) + "\"} 1\n");
    }
}
