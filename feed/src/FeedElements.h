#pragma once

// The elements of a current-values answer that the report reads, and the child that holds each
// field. Their order is the report's: the plant, then one element for each channel kind, named by
// the kind's row.

#include "ReportLayout.h"
#include "omba/feed/Snapshot.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace omba::elements {

inline constexpr std::size_t kPlant = 0;
inline constexpr std::size_t kCount = 1 + kChannelKindCount;
inline constexpr std::size_t kNone = kCount;  // a name that is none of them

constexpr std::size_t ElementOf(ChannelKind kind) {
    return 1 + IndexOf(kind);
}

// The plant's name, then each kind's from its row.
inline constexpr std::array<std::string_view, kCount> kNames = [] {
    std::array<std::string_view, kCount> names{"Impianto"};
    for (const ChannelKind kind : kChannelKinds) names[ElementOf(kind)] = RowOf(kind).element;
    return names;
}();

// No kind's element is named as the plant, so that Named tells every element apart.
static_assert([] {
    for (std::size_t element = 1; element < kCount; ++element) {
        if (kNames[element] == kNames[kPlant]) return false;
    }
    return true;
}());

constexpr ChannelKind KindOf(std::size_t element) {
    return kChannelKinds[element - 1];
}

// Which element a bare name is, or kNone.
constexpr std::size_t Named(std::string_view name) {
    std::size_t element = 0;
    while (element < kCount && kNames[element] != name) ++element;
    return element;
}

// The line an element makes in the report: its fields, in the order the report reads them.
constexpr layout::Line LineOf(std::size_t element) {
    return element == kPlant ? layout::Line(layout::kHeaderLine) : layout::SectionOf(KindOf(element)).line;
}

// The child element that holds a field; the label is an attribute, and text is no field.
inline constexpr std::array<std::string_view, static_cast<std::size_t>(layout::Field::kCount)> kChildNames = {
    "", "", "Valore", "UnitaM", "Parziale", "Campionamento"};

constexpr std::string_view ChildOf(layout::Field field) {
    return kChildNames[static_cast<std::size_t>(field)];
}

// Whether a piece of a line is a field read from a child element.
constexpr bool IsChildField(layout::Field field) {
    return !ChildOf(field).empty();
}

// The fields an element reads from its children, in the order its line shows them.
struct Children {
    std::array<layout::Field, 4> fields{};
    std::size_t count = 0;

    constexpr const layout::Field* begin() const { return fields.data(); }
    constexpr const layout::Field* end() const { return fields.data() + count; }
};

inline constexpr std::array<Children, kCount> kChildren = [] {
    std::array<Children, kCount> all{};
    for (std::size_t element = 0; element < kCount; ++element) {
        for (const layout::Piece& piece : LineOf(element)) {
            if (IsChildField(piece.field)) all[element].fields[all[element].count++] = piece.field;
        }
    }
    return all;
}();

}  // namespace omba::elements
