#include "FeedElements.h"
#include "ProbeMetrics.h"
#include "ReportLayout.h"
#include "SampleTime.h"
#include "omba/cli/JsonReport.h"
#include "omba/feed/ChannelKinds.h"
#include "omba/feed/Report.h"

#include "support/ExpositionLines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace {

using omba::ChannelKind;
using omba::ChannelKindRow;
using omba::layout::Field;

// The fields of the one channel in each document.
constexpr char kLabel[] = "Canale";
constexpr char kValue[] = "7";
constexpr char kUnit[] = "u";
constexpr char kPartial[] = "3";

std::string TextOf(Field field) {
    switch (field) {
        case Field::Label: return kLabel;
        case Field::Value: return kValue;
        case Field::Unit: return kUnit;
        case Field::Partial: return kPartial;
        default: return {};
    }
}

// A station with one channel of `kind`: its element as the row names it, with the children its
// line reads.
std::string OneChannel(ChannelKind kind) {
    const std::string element(omba::RowOf(kind).element);
    std::string document = "<CurrentValues><Impianto nome=\"P\"><Campionamento>06/07/06 10:15</Campionamento>";
    document += "<" + element + " nome=\"" + kLabel + "\">";
    for (const Field field : omba::elements::kChildren[omba::elements::ElementOf(kind)]) {
        const std::string child(omba::elements::ChildOf(field));
        document += "<" + child + ">" + TextOf(field) + "</" + child + ">";
    }
    return document + "</" + element + "></Impianto></CurrentValues>";
}

// The snapshot of a document, read as the command line reads a file.
omba::StationSnapshot Read(const std::string& document) {
    std::size_t offset = 0;
    return omba::ComposeSnapshotFrom(
        [&document, &offset](char* into, std::size_t room) {
            const std::size_t count = document.copy(into, room, offset);
            offset += count;
            return count;
        },
        document.size());
}

using omba::test::ExpositionLines;

class ChannelKinds : public testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        std::string error;
        omba::exporter::UseSampleTimeZone(omba::exporter::FindSampleTimeZone("UTC", error));
    }
};

// Each row's names are the ones its renderings give a channel of its kind: the feed's element is
// read into the kind's channels, the report lists it under the row's heading in the row's line,
// the JSON document under the row's key, and the metrics in each of the row's families.
TEST_P(ChannelKinds, EachRenderingShowsAChannelByItsKindsRow) {
    const ChannelKindRow& row = omba::kChannelKindTable[GetParam()];
    const ChannelKind kind = row.kind;
    const std::string document = OneChannel(kind);
    SCOPED_TRACE(document);

    const omba::StationSnapshot snapshot = Read(document);
    for (const ChannelKind other : omba::kChannelKinds) {
        EXPECT_EQ(snapshot.channels(other).size(), other == kind ? 1u : 0u) << omba::RowOf(other).element;
    }

    std::string line;
    for (const omba::layout::Piece& piece : row.line) {
        line += piece.field == Field::Text ? std::string(piece.text) : TextOf(piece.field);
    }
    const std::string report = omba::RenderReport(snapshot);
    EXPECT_NE(report.find(std::string(row.heading) + line), std::string::npos) << report;

    const nlohmann::json json = nlohmann::json::parse(omba::cli::RenderJson(snapshot, std::nullopt));
    for (const ChannelKind other : omba::kChannelKinds) {
        const std::string key(omba::RowOf(other).jsonKey);
        ASSERT_TRUE(json.contains(key)) << key;
        EXPECT_EQ(json[key].size(), other == kind ? 1u : 0u) << key;
    }
    nlohmann::json channel = {{"label", kLabel}, {"value", kValue}};
    if (omba::HasUnit(kind)) channel["unit"] = kUnit;
    if (omba::HasPartial(kind)) channel["partial"] = kPartial;
    EXPECT_EQ(json[std::string(row.jsonKey)], nlohmann::json::array({channel}));

    omba::QueryOutcome outcome;
    outcome.snapshot = Read(document);
    const std::string page = omba::exporter::RenderProbe(outcome, 0.25);
    const std::string labels = std::string("{index=\"1\",name=\"") + kLabel + "\"" +
                               (omba::HasUnit(kind) ? std::string(",unit=\"") + kUnit + "\"" : std::string()) + "}";
    for (const ChannelKind other : omba::kChannelKinds) {
        for (const omba::MetricFamily& family : omba::MetricFamiliesOf(other)) {
            const std::string name(family.name);
            EXPECT_EQ(ExpositionLines(page, "# HELP " + name + " "), "# HELP " + name + " " + std::string(family.help) + "\n");
            EXPECT_EQ(ExpositionLines(page, "# TYPE " + name + " "), "# TYPE " + name + " gauge\n");
            EXPECT_EQ(ExpositionLines(page, name + "{"), other == kind ? name + labels + " " + TextOf(family.field) + "\n" : "")
                << page;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ChannelKinds, testing::Range(std::size_t{0}, omba::kChannelKindCount),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return std::string(omba::kChannelKindTable[info.param].jsonKey);
                         });

}  // namespace
