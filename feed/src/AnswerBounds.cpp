/*
 * Throws when an answer breaks its bounds: nesting and value length make it unreadable, defaulted
 * attributes and namespace names too much work, and size too large a report.
 */
#include "AnswerBounds.h"

#include "ReadFailure.h"

#include <cstring>
#include <string>

namespace omba {

AnswerBounds::AnswerBounds(std::size_t textSize) : textSize_(textSize), reportBudget_(textSize + kEntityAllowance) {}

void AnswerBounds::TooDeep() {
    throw UnreadableDocument{"gli elementi sono annidati oltre " + std::to_string(kMaxDepth) + " livelli"};
}

void AnswerBounds::CheckAttributes(const char* const* attributes, std::size_t specified) {
    std::size_t all = 0;
    for (; attributes[all] != nullptr; all += 2) {
        if (std::strlen(attributes[all + 1]) > kMaxAttributeValue) {
            throw UnreadableDocument{"un valore di attributo supera " + std::to_string(kMaxAttributeValue) + " byte"};
        }
    }
    // Names and values alternate, so the difference is halved into pairs: 6 entries with 4
    // specified add 1. The total runs across calls, not per tag.
    defaultedAttributes_ += (all - specified) / 2;
    if (defaultedAttributes_ > textSize_) {
        throw TooMuchWorkError("gli attributi che il suo DTD aggiunge agli elementi superano la dimensione del documento");
    }
}

void AnswerBounds::CheckNamespace(const char* uri) const {
    // A null name passes; exactly 512 bytes is still allowed.
    if (uri != nullptr && std::strlen(uri) > kMaxNamespaceName) {
        throw TooMuchWorkError("un nome di spazio dei nomi supera " + std::to_string(kMaxNamespaceName) + " byte");
    }
}

void AnswerBounds::TooLarge() const {
    throw ReportTooLargeError(reportBudget_);
}

}  // namespace omba
