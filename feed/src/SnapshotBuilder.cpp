#include "SnapshotBuilder.h"

#include "AnswerBounds.h"
#include "ReadFailure.h"
#include "TextSafety.h"
#include "SnapshotReader.h"

#include <cstring>
#include <utility>

namespace omba {
namespace {

using layout::Field;

constexpr std::size_t FieldIndex(Field field) {
    return static_cast<std::size_t>(field);
}

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view TrimXmlSpace(std::string_view text) {
    while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

SnapshotBuilder::SnapshotBuilder(StationSnapshot& snapshot, AnswerBounds& bounds, ReadFailure& failure)
    : snapshot_(snapshot), storage_(SnapshotStorageAccess::Of(snapshot)), bounds_(bounds), failure_(failure) {}

// A text's copy in the snapshot, with control characters mended.
std::string_view SnapshotBuilder::Keep(std::string_view text) {
    if (HasControlCharacters(text)) return storage_.Keep(ReplaceControlCharacters(text));
    return storage_.Keep(text);
}

std::string_view SnapshotBuilder::Keep(std::string&& text) {
    if (HasControlCharacters(text)) return storage_.Keep(ReplaceControlCharacters(text));
    return storage_.Keep(std::move(text));
}

void SnapshotBuilder::NoteMissing(std::size_t element, std::size_t index, std::string_view what) {
    failed_[element] = true;
    failure_.Note(FailurePlace{FailurePlace::kElement, element, FailurePlace::kMissing, index},
                  std::make_exception_ptr(MissingNodeError(element, index, what)));
}

// A child that the innermost open plant or channel reads: its first one of that name.
void SnapshotBuilder::OpenChildren(std::string_view bare, std::size_t depth) {
    if (elements_.empty() || elements_.back().depth + 1 != depth) return;
    OpenElement& parent = elements_.back();
    for (const Field field : elements::kChildren[parent.element]) {
        if (parent.seen[FieldIndex(field)] || bare != elements::ChildOf(field)) continue;
        parent.seen[FieldIndex(field)] = true;
        fields_.push_back(OpenField{depth, parent.element, parent.slot, field, std::string()});
    }
}

void SnapshotBuilder::StartElement(const ParserSession& session, const char* name, const char* const* attributes) {
    const std::string_view bare = ParserSession::BareName(name);
    if (bare.empty()) return;
    const std::size_t depth = bounds_.depth();
    OpenChildren(bare, depth);

    const std::size_t element = elements::Named(bare);
    if (element == elements::kNone) return;

    // The label: the first attribute the start tag writes; one that the DTD supplies by default
    // does not count. It counts against the report's budget at its size as the parser gives it,
    // before control characters are mended.
    const bool hasLabel = session.specifiedAttributes() > 0;
    std::string_view label;
    if (hasLabel) {
        session.RefuseUndeclaredEntities();
        const std::string_view written(attributes[1]);
        bounds_.Spend(written.size());
        label = Keep(written);
    }

    const std::size_t index = counts_[element]++;
    if (element == elements::kPlant) {
        if (index > 0) return;  // only the first plant heads the report
        havePlant_ = true;
        if (!hasLabel) {
            NoteMissing(element, 0, "non ha attributi da cui leggere l'etichetta");
            return;
        }
        snapshot_.plantLabel = label;
        bounds_.Spend(layout::FixedSize(layout::kHeaderLine));
        elements_.push_back(OpenElement{depth, element, 0, 0});
        return;
    }

    if (index >= kMaxElementsPerKind || failed_[element]) return;  // beyond what the report lists, or after its failure
    if (!hasLabel) {
        NoteMissing(element, index, "non ha attributi da cui leggere l'etichetta");
        return;
    }
    const ChannelKind kind = elements::KindOf(element);
    std::vector<Channel>& channels = snapshot_.channels(kind);
    channels.push_back(Channel{label, {}, {}, {}});
    bounds_.Spend(layout::FixedSize(layout::SectionOf(kind).line));
    elements_.push_back(OpenElement{depth, element, index, channels.size() - 1});
}

void SnapshotBuilder::EndElement() {
    const std::size_t depth = bounds_.depth();
    if (!fields_.empty() && fields_.back().depth == depth) CloseField();
    if (!elements_.empty() && elements_.back().depth == depth) CloseElement();
}

std::string_view& SnapshotBuilder::Target(const OpenField& field) {
    if (field.element == elements::kPlant) return snapshot_.sampled;
    Channel& channel = snapshot_.channels(elements::KindOf(field.element))[field.slot];
    return *layout::FieldOf(channel, field.field);
}

void SnapshotBuilder::CloseField() {
    OpenField& field = fields_.back();
    const std::string_view trimmed = TrimXmlSpace(field.text);
    Target(field) = trimmed.size() == field.text.size() ? Keep(std::move(field.text)) : Keep(trimmed);
    fields_.pop_back();
}

// An element's first missing child, in the order the report reads them, is its failure. Nested
// channels end before their parents: the failure noted is the earliest by position.
void SnapshotBuilder::CloseElement() {
    const OpenElement element = elements_.back();
    elements_.pop_back();
    for (const Field field : elements::kChildren[element.element]) {
        if (element.seen[FieldIndex(field)]) continue;
        NoteMissing(element.element, element.index,
                    "non ha l'elemento figlio \"" + std::string(elements::ChildOf(field)) + "\"");
        return;
    }
}

// Text inside nested children belongs to each of them: every open field takes it, and it counts
// once for each.
void SnapshotBuilder::Text(std::string_view piece) {
    if (fields_.empty()) return;
    bounds_.Spend(piece.size() * fields_.size());
    for (OpenField& field : fields_) field.text.append(piece);
}

void SnapshotBuilder::Finish() {
    if (!havePlant_) failure_.Note(FailurePlace{FailurePlace::kNoPlant}, std::make_exception_ptr(NoPlantError()));
    for (const ChannelKind kind : kChannelKinds) {
        const std::size_t element = elements::ElementOf(kind);
        if (counts_[element] > kMaxElementsPerKind) {
            failure_.Note(FailurePlace{FailurePlace::kElement, element, FailurePlace::kTooMany, 0},
                          std::make_exception_ptr(OverflowError(element, counts_[element])));
        }
    }
}

}  // namespace omba
