#pragma once

// The report's layout, written once: the header line here, and for each channel kind its section's
// heading and the pieces of its lines in the kind's row (omba/feed/ChannelKinds.h). RenderReport
// writes it; the reader takes from it which children each element has, in the order the report
// reads them, and what each line costs.

#include "omba/feed/Snapshot.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace omba::layout {

inline constexpr Piece kHeaderLine[] = {Field::Label, " - ultimo campionamento: ", Field::Sampled, "\r\n"};

// A kind's section: its row's heading, and its line for each channel.
constexpr const ChannelKindRow& SectionOf(ChannelKind kind) {
    return RowOf(kind);
}

// The bytes of a line's fixed texts.
constexpr std::size_t FixedSize(Line line) {
    std::size_t size = 0;
    for (const Piece& piece : line) size += piece.text.size();
    return size;
}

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
