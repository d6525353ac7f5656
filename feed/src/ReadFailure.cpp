#include "ReadFailure.h"

#include "FeedElements.h"
#include "SnapshotReader.h"

#include <utility>

namespace omba {

void ReadFailure::Note(FailurePlace place, std::exception_ptr failure) {
    // Places compare by stage, element, rank, then index: a missing child at index 2 replaces one
    // at index 5 of the same kind, but not a kTooMany, whose rank is lower. Without the test of
    // failure_ nothing would ever be kept, as a fresh place_ already equals the earliest place.
    if (failure_ && !(place < place_)) return;
    failure_ = std::move(failure);
    place_ = place;
}

void ReadFailure::ThrowIfAny(unsigned long line) const {
    if (!failure_) return;
    try {
        // Rethrown inside the try only to sort it by type: a failure other than UnreadableDocument
        // passes through unchanged.
        std::rethrow_exception(failure_);
    } catch (const UnreadableDocument& unreadable) {
        throw NoPlantError("documento XML non ben formato alla riga " + std::to_string(line) + ": " + unreadable.reason);
    }
}

FeedError MissingNodeError(std::size_t element, std::size_t index, std::string_view what) {
    // The index counts from 0 and the message from 1, so index 0 reads "n. 1".
    return FeedError(FeedError::Kind::MissingNode, std::string(kMissingNodeMessage) + "l'elemento \"" +
                                                       std::string(elements::kNames[element]) + "\" n. " +
                                                       std::to_string(index + 1) + " " + std::string(what));
}

FeedError NoPlantError(std::string_view problem) {
    std::string description = std::string(kMissingNodeMessage) + "il documento non contiene alcun elemento \"" +
                              std::string(elements::kNames[elements::kPlant]) + "\"";
    if (!problem.empty()) description += " (" + std::string(problem) + ")";
    return FeedError(FeedError::Kind::MissingNode, std::move(description));
}

FeedError OverflowError(std::size_t element, std::size_t count) {
    return FeedError(FeedError::Kind::Overflow, std::string(kOverflowMessage) + std::to_string(count) + " elementi \"" +
                                                    std::string(elements::kNames[element]) + "\", il massimo è " +
                                                    std::to_string(kMaxElementsPerKind));
}

FeedError ReportTooLargeError(std::size_t budget) {
    return FeedError(FeedError::Kind::TooLarge, std::string(kReportTooLargeMessage) + "produrrebbe un rapporto di oltre " +
                                                    std::to_string(budget) + " byte");
}

FeedError TooMuchWorkError(std::string_view what) {
    return FeedError(FeedError::Kind::TooLarge, std::string(kTooMuchWorkMessage) + std::string(what));
}

std::string UndeclaredEntityReason(std::string_view name) {
    return "l'entità \"" + std::string(name) + "\" non è dichiarata nel documento";
}

}  // namespace omba
