#pragma once

// Builds a station snapshot from the document's events: which elements count, which children each
// reads, the text of the fields that are open, and the failures of the element layout (a missing
// label or child, too many elements of a kind).
//
// Which elements count: every element of the five kinds, at any depth and in start-tag order, the
// root included, and the ones that an internal entity's replacement text brings as well. Names
// match by qualified name: a prefixed name never equals a bare one, while an element under a
// default namespace keeps its bare name.

#include "FeedElements.h"
#include "ParserSession.h"
#include "ReportLayout.h"
#include "SnapshotStorage.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace omba {

class AnswerBounds;
class ReadFailure;

class SnapshotBuilder final : public DocumentEvents {
public:
    SnapshotBuilder(StationSnapshot& snapshot, AnswerBounds& bounds, ReadFailure& failure);

    void StartElement(const ParserSession& session, const char* name, const char* const* attributes) override;
    void EndElement() override;
    void Text(std::string_view piece) override;

    // Notes what only the whole document shows: no plant, or too many elements of a kind.
    void Finish();

private:
    // One plant or channel whose start tag has been read and whose end tag has not.
    struct OpenElement {
        std::size_t depth;
        std::size_t element;
        std::size_t index;  // its place among the elements of its kind
        std::size_t slot;   // its place in the snapshot's channels of its kind
        std::bitset<static_cast<std::size_t>(layout::Field::kCount)> seen{};
    };

    // One child whose text is being read, from its start tag to its end tag: the text so far,
    // copied piece by piece.
    struct OpenField {
        std::size_t depth;
        std::size_t element;
        std::size_t slot;
        layout::Field field;
        std::string text;
    };

    void OpenChildren(std::string_view bare, std::size_t depth);
    void CloseField();
    void CloseElement();
    std::string_view& Target(const OpenField& field);
    std::string_view Keep(std::string_view text);
    std::string_view Keep(std::string&& text);
    void NoteMissing(std::size_t element, std::size_t index, std::string_view what);

    StationSnapshot& snapshot_;
    StationSnapshot::Storage& storage_;
    AnswerBounds& bounds_;
    ReadFailure& failure_;
    std::vector<OpenElement> elements_;
    std::vector<OpenField> fields_;
    bool havePlant_ = false;
    std::array<std::size_t, elements::kCount> counts_{};
    std::array<bool, elements::kCount> failed_{};  // a failure of the kind is noted: its later elements go unread
};

}  // namespace omba
