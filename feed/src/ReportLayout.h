#pragma once

// The report's layout, written once: the header line, and for each channel kind its section's
// heading and the pieces of its lines. RenderReport writes it; the reader takes from it which
// children each element has, in the order the report reads them, and what each line costs.

#include "omba/feed/Snapshot.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace omba::layout {

// What a piece of a line holds: a fixed text, or one of the feed's fields.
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

inline constexpr Piece kHeaderLine[] = {Field::Label, " - ultimo campionamento: ", Field::Sampled, "\r\n"};
inline constexpr Piece kAnalogLine[] = {Field::Label, ": ", Field::Value, " ", Field::Unit, "\r\n"};
inline constexpr Piece kDigitalLine[] = {Field::Label, ": ", Field::Value, "\r\n"};
inline constexpr Piece kCounterLine[] = {Field::Label, ": ",        Field::Value, " (parziale: ",
                                         Field::Partial, ") ", Field::Unit, "\r\n"};

struct Section {
    std::string_view heading;
    Line line;
};

// One section for each channel kind, in ChannelKind's order.
inline constexpr std::array<Section, kChannelKindCount> kSections = {{
    {"\r\nINGRESSI ANALOGICI: \r\n", kAnalogLine},
    {"\r\nINGRESSI DIGITALI:\r\n", kDigitalLine},
    {"\r\nUSCITE DIGITALI:\r\n", kDigitalLine},
    {"\r\nCONTATORI:\r\n", kCounterLine},
}};

constexpr const Section& SectionOf(ChannelKind kind) {
    return kSections[IndexOf(kind)];
}

// The bytes of a line's fixed texts.
constexpr std::size_t FixedSize(Line line) {
    std::size_t size = 0;
    for (const Piece& piece : line) size += piece.text.size();
    return size;
}

constexpr bool Holds(Line line, Field field) {
    return std::any_of(line.begin(), line.end(), [field](const Piece& piece) { return piece.field == field; });
}

// The traits of each kind are the fields its line shows.
static_assert([] {
    for (const ChannelKind kind : kChannelKinds) {
        const Line line = SectionOf(kind).line;
        if (Holds(line, Field::Unit) != HasUnit(kind) || Holds(line, Field::Partial) != HasPartial(kind)) return false;
        if (!Holds(line, Field::Label) || !Holds(line, Field::Value) || Holds(line, Field::Sampled)) return false;
    }
    return true;
}());

// A channel's field of one name; Field::Text and Field::Sampled have none.
constexpr std::string_view* FieldOf(Channel& channel, Field field) {
    switch (field) {
        case Field::Label: return &channel.label;
        case Field::Value: return &channel.value;
        case Field::Unit: return &channel.unit;
        case Field::Partial: return &channel.partial;
        default: return nullptr;
    }
}

constexpr std::string_view FieldOf(const Channel& channel, Field field) {
    switch (field) {
        case Field::Label: return channel.label;
        case Field::Value: return channel.value;
        case Field::Unit: return channel.unit;
        case Field::Partial: return channel.partial;
        default: return {};
    }
}

}  // namespace omba::layout
