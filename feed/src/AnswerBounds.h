#pragma once

// What reading one answer may cost: how deep its elements nest, what its attributes and namespace
// names hold, and how large its report may grow. Each check throws the failure of its bound.

#include <cstddef>

namespace omba {

class AnswerBounds {
public:
    // Entities may make the report this much larger than the text it comes from, no more.
    static constexpr std::size_t kEntityAllowance = 1u << 20;

    // Elements nest at most this deep, and an attribute value (a label) holds at most this many
    // bytes: the parser keeps state for each open element and a copy of each value, so without
    // these bounds a small answer could cost many times its size.
    static constexpr std::size_t kMaxDepth = 256;
    static constexpr std::size_t kMaxAttributeValue = 10'000'000;

    // A namespace name holds at most this many bytes: the parser copies it into the name of every
    // element and attribute in its scope, so a long one would cost the square of the answer's size.
    static constexpr std::size_t kMaxNamespaceName = 512;

    // What the expansion of entities may cost the parser beyond the text itself.
    static constexpr float kMaxAmplification = 10.0f;
    static constexpr unsigned long long kAmplificationThreshold = 1u << 20;

    // The bounds of an answer whose decoded text has `textSize` bytes.
    explicit AnswerBounds(std::size_t textSize);

    // For text read as it arrives: the allowances (the report's budget, the defaulted attributes)
    // now stand against `textSize` bytes, when that is more than they stood against so far.
    void AllowFor(std::size_t textSize) {
        if (textSize <= textSize_) return;
        textSize_ = textSize;
        reportBudget_ = textSize + kEntityAllowance;
    }

    // An element opens (past kMaxDepth the document is unreadable) or closes.
    void Enter() {
        if (++depth_ > kMaxDepth) TooDeep();
    }
    void Leave() { --depth_; }
    std::size_t depth() const { return depth_; }

    // One look at a start tag's attributes, `specified` of which the tag writes. Attributes that
    // the DTD supplies by default cost the parser work on every element without costing the
    // answer a byte: in all, no more of them than the text has bytes.
    void CheckAttributes(const char* const* attributes, std::size_t specified);

    // A namespace name as it is declared, written or defaulted.
    void CheckNamespace(const char* uri) const;

    // Counts bytes that the report would hold.
    void Spend(std::size_t bytes) {
        reportSize_ += bytes;
        if (reportSize_ > reportBudget_) TooLarge();
    }

    std::size_t reportBudget() const { return reportBudget_; }

private:
    [[noreturn]] static void TooDeep();
    [[noreturn]] void TooLarge() const;

    std::size_t textSize_;
    std::size_t reportBudget_;
    std::size_t reportSize_ = 0;
    std::size_t defaultedAttributes_ = 0;
    std::size_t depth_ = 0;
};

}  // namespace omba
