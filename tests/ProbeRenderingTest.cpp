#include "ProbeMetrics.h"
#include "SampleTime.h"
#include "omba/feed/ComposeReport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

omba::QueryOutcome Succeeded(const std::string& document) {
    omba::QueryOutcome outcome;
    outcome.snapshot = omba::ReadSnapshot(document);
    return outcome;
}

// The exposition's lines that begin with `prefix`, one per line.
std::string Lines(const std::string& exposition, const std::string& prefix) {
    std::string found;
    for (std::size_t start = 0; start < exposition.size();) {
        std::size_t end = exposition.find('\n', start);
        if (end == std::string::npos) end = exposition.size();
        const std::string line = exposition.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0) found += line + "\n";
        start = end + 1;
    }
    return found;
}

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
    void SetUp() override {
        std::string error;
        omba::exporter::UseSampleTimeZone(*omba::exporter::FindSampleTimeZone("UTC", error));
    }
};

TEST_F(ProbeRendering, WritesEveryChannelWithItsPlaceAndEscapedLabels) {
    const std::string text = omba::exporter::RenderProbe(Succeeded(kStation), 0.25);
    EXPECT_EQ(Lines(text, "omba_probe_success"), "omba_probe_success 1\n");
    EXPECT_EQ(Lines(text, "omba_probe_duration_seconds"), "omba_probe_duration_seconds 0.25\n");
    // Quotes, backslashes and line breaks escaped as the text format wants; UTF-8 as it is.
    EXPECT_EQ(Lines(text, "omba_station_info"),
              "omba_station_info{plant=\"Pozzo \\\"Nord\\\" \\\\ Città\\nAlta\",sampled=\"06/07/06 10:15\"} 1\n");
    // Repeated and empty labels stay apart by their place; "n.d." is not a number.
    EXPECT_EQ(Lines(text, "omba_analog_input"),
              "omba_analog_input{index=\"1\",label=\"Livello\",unit=\"m\"} 2.35\n"
              "omba_analog_input{index=\"2\",label=\"Livello\",unit=\"m\"} 2.4\n"
              "omba_analog_input{index=\"3\",label=\"\",unit=\"\"} -1\n"
              "omba_analog_input{index=\"5\",label=\"Temperatura \\\"acqua\\\"\",unit=\"°C\"} 14.5\n");
    EXPECT_EQ(Lines(text, "omba_digital_input"),
              "omba_digital_input{index=\"1\",label=\"Pompa\"} 1\n"
              "omba_digital_input{index=\"2\",label=\"Pompa\"} 0\n");
    EXPECT_EQ(Lines(text, "omba_digital_output"), "omba_digital_output{index=\"1\",label=\"Sirena\\\\allarme\"} 1\n");
    EXPECT_EQ(Lines(text, "omba_counter{"),
              "omba_counter{index=\"1\",label=\"Volume\",unit=\"m3\"} 18250\n"
              "omba_counter{index=\"2\",label=\"Ore\",unit=\"h\"} 41200\n");
    EXPECT_EQ(Lines(text, "omba_counter_partial{"), "omba_counter_partial{index=\"1\",label=\"Volume\",unit=\"m3\"} 12\n");
    EXPECT_EQ(Lines(text, "omba_sample_timestamp_seconds"), "omba_sample_timestamp_seconds 1152180900\n");
    EXPECT_EQ(Lines(text, "omba_probe_unparsed_values"), "omba_probe_unparsed_values 2\n");
    EXPECT_EQ(Lines(text, "# TYPE omba_counter gauge"), "# TYPE omba_counter gauge\n");
}

// A sample time that gives no timestamp, of another form or skipped by the zone, counts as a
// value that could not be read.
TEST_F(ProbeRendering, LeavesOutATimestampThatCannotBeKnownAndCountsIt) {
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
        omba::exporter::UseSampleTimeZone(*omba::exporter::FindSampleTimeZone(c.zone, error));
        const std::string text = omba::exporter::RenderProbe(
            Succeeded(std::string("<R><Impianto nome=\"P\"><Campionamento>") + c.sampled + "</Campionamento></Impianto></R>"),
            0.1);
        EXPECT_EQ(Lines(text, "omba_probe_success"), "omba_probe_success 1\n");
        EXPECT_EQ(Lines(text, "omba_station_info"), std::string("omba_station_info{plant=\"P\",sampled=\"") + c.sampled + "\"} 1\n");
        EXPECT_EQ(Lines(text, "omba_sample_timestamp_seconds"), c.timestamp);
        EXPECT_EQ(Lines(text, "omba_probe_unparsed_values"), c.unparsed);
    }
}

TEST_F(ProbeRendering, AFailureGivesOnlySuccessZeroAndTheDuration) {
    omba::QueryOutcome outcome;
    outcome.failure = omba::QueryFailure{omba::QueryFailure::Kind::Refused, 403, "Errore di autenticazione."};
    const std::string text = omba::exporter::RenderProbe(outcome, 0.5);
    EXPECT_EQ(Lines(text, "omba_"), "omba_probe_success 0\nomba_probe_duration_seconds 0.5\n");
    EXPECT_EQ(text.find("Errore"), std::string::npos);
}

}  // namespace
