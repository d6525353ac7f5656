#pragma once

// The kinds of channel a station reports, one row each: the element the feed's XML names it by,
// the report's section heading and line, the JSON document's key, and the exporter's metric
// families with their help texts. The reader, the report, the JSON document and the metrics all
// take a kind's names from its row and list the kinds in the table's order; the number of kinds is
// the table's size. A new kind is a new row, with its enumerator.

#include <array>
#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

namespace omba {

// The kinds, in the order of the table below (and so of the report).
enum class ChannelKind : std::size_t { AnalogInput, DigitalInput, DigitalOutput, Counter };

namespace layout {

// What a piece of a report line holds: a fixed text, or one of the feed's fields.
enum class Field : std::size_t { Text, Label, Value, Unit, Partial, Sampled, kCount };

struct Piece {
    Field field;
    std::string_view text{};  // for Field::Text

    // Implicit, so that the tables below read as the lines they make.
    constexpr Piece(Field f) : field(f) {}
    template <std::size_t N>
    constexpr Piece(const char (&t)[N]) : field(Field::Text), text(t, N - 1) {}
};

using Line = std::span<const Piece>;

// The report's line for one channel. A kind's fields are the ones its line shows.
inline constexpr Piece kAnalogLine[] = {Field::Label, ": ", Field::Value, " ", Field::Unit, "\r\n"};
inline constexpr Piece kDigitalLine[] = {Field::Label, ": ", Field::Value, "\r\n"};
inline constexpr Piece kCounterLine[] = {Field::Label, ": ",        Field::Value, " (parziale: ",
                                         Field::Partial, ") ", Field::Unit, "\r\n"};

constexpr bool Holds(Line line, Field field) {
    for (const Piece& piece : line) {
        if (piece.field == field) return true;
    }
    return false;
}

}  // namespace layout

// One metric family of the exporter's page: a sample for each channel of the kind, its value the
// channel's `field` (its value or its partial count) read as a number.
struct MetricFamily {
    std::string_view name;
    std::string_view help;
    layout::Field field = layout::Field::Value;
};

// The most metric families a kind gives.
inline constexpr std::size_t kMaxMetricFamilies = 2;

struct ChannelKindRow {
    ChannelKind kind;
    std::string_view element;  // the feed's element for one channel
    std::string_view heading;  // the report's section heading
    layout::Line line;         // the report's line for one channel
    std::string_view jsonKey;  // the JSON document's array of the kind's channels
    // The exporter's families, in the page's order; the ones without a name are none.
    std::array<MetricFamily, kMaxMetricFamilies> families;
};

inline constexpr ChannelKindRow kChannelKindTable[] = {
    {.kind = ChannelKind::AnalogInput,
     .element = "IngressoAnalogico",
     .heading = "\r\nINGRESSI ANALOGICI: \r\n",
     .line = layout::kAnalogLine,
     .jsonKey = "analogInputs",
     .families = {{{"omba_analog_input", "A station analog input's value (IngressoAnalogico, its Valore), in the unit "
                                         "of the `unit` label."}}}},
    {.kind = ChannelKind::DigitalInput,
     .element = "IngressoDigitale",
     .heading = "\r\nINGRESSI DIGITALI:\r\n",
     .line = layout::kDigitalLine,
     .jsonKey = "digitalInputs",
     .families = {{{"omba_digital_input", "A station digital input's state (IngressoDigitale, its Valore)."}}}},
    {.kind = ChannelKind::DigitalOutput,
     .element = "UscitaDigitale",
     .heading = "\r\nUSCITE DIGITALI:\r\n",
     .line = layout::kDigitalLine,
     .jsonKey = "digitalOutputs",
     .families = {{{"omba_digital_output", "A station digital output's state (UscitaDigitale, its Valore)."}}}},
    {.kind = ChannelKind::Counter,
     .element = "Contatore",
     .heading = "\r\nCONTATORI:\r\n",
     .line = layout::kCounterLine,
     .jsonKey = "counters",
     .families = {{{"omba_meter_reading",
                    "A station counter's reading (Contatore, its Valore), in the unit of the `unit` label; the station "
                    "may reset it."},
                   {"omba_meter_partial_reading",
                    "A station counter's partial reading (Contatore, its Parziale), in the unit of the `unit` label; "
                    "the station resets it.",
                    layout::Field::Partial}}}},
};

inline constexpr std::size_t kChannelKindCount = std::size(kChannelKindTable);

constexpr std::size_t IndexOf(ChannelKind kind) {
    return static_cast<std::size_t>(kind);
}

inline constexpr std::array<ChannelKind, kChannelKindCount> kChannelKinds = [] {
    std::array<ChannelKind, kChannelKindCount> kinds{};
    for (std::size_t place = 0; place < kChannelKindCount; ++place) kinds[place] = kChannelKindTable[place].kind;
    return kinds;
}();

constexpr const ChannelKindRow& RowOf(ChannelKind kind) {
    return kChannelKindTable[IndexOf(kind)];
}

constexpr bool HasUnit(ChannelKind kind) {
    return layout::Holds(RowOf(kind).line, layout::Field::Unit);
}

constexpr bool HasPartial(ChannelKind kind) {
    return layout::Holds(RowOf(kind).line, layout::Field::Partial);
}

// A kind's metric families, those with a name.
constexpr std::span<const MetricFamily> MetricFamiliesOf(ChannelKind kind) {
    const auto& families = RowOf(kind).families;
    std::size_t count = 0;
    while (count < families.size() && !families[count].name.empty()) ++count;
    return std::span<const MetricFamily>(families.data(), count);
}

// The rows are in their kinds' order, and each row makes sense on its own and beside the others.
static_assert([] {
    for (std::size_t place = 0; place < kChannelKindCount; ++place) {
        const ChannelKindRow& row = kChannelKindTable[place];
        if (IndexOf(row.kind) != place) return false;
        if (row.element.empty() || row.heading.empty() || row.jsonKey.empty()) return false;
        if (!layout::Holds(row.line, layout::Field::Label) || !layout::Holds(row.line, layout::Field::Value) ||
            layout::Holds(row.line, layout::Field::Sampled)) {
            return false;
        }
        const std::span<const MetricFamily> families = MetricFamiliesOf(row.kind);
        if (families.empty()) return false;
        for (std::size_t rest = families.size(); rest < row.families.size(); ++rest) {
            if (!row.families[rest].name.empty()) return false;  // a family after one without a name
        }
        for (const MetricFamily& family : families) {
            if (family.help.empty()) return false;
            if (family.field != layout::Field::Value && family.field != layout::Field::Partial) return false;
            if (!layout::Holds(row.line, family.field)) return false;
        }
        for (std::size_t other = 0; other < place; ++other) {
            const ChannelKindRow& earlier = kChannelKindTable[other];
            if (earlier.element == row.element || earlier.heading == row.heading || earlier.jsonKey == row.jsonKey) {
                return false;
            }
            for (const MetricFamily& family : families) {
                for (const MetricFamily& before : MetricFamiliesOf(earlier.kind)) {
                    if (before.name == family.name) return false;
                }
            }
        }
    }
    return true;
}());

}  // namespace omba
