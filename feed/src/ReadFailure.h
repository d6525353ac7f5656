#pragma once

// A reading fails one way: every failure, from the parser, the bounds or the element layout, is
// noted here with its place, and the place alone decides which failure the reading names.

#include "omba/feed/FeedError.h"

#include <compare>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace omba {

// Thrown while reading when the document cannot be read as written: it then counts as a document
// without a plant, and the failure gives the reason and the line where the parser stopped.
struct UnreadableDocument {
    std::string reason;
};

// Where a failure stands, earliest first.
struct FailurePlace {
    enum Stage : std::size_t {
        kStop,     // the parse stopped: the document, a bound or the memory failed (the first one counts)
        kNoPlant,  // the document holds no plant
        kElement,  // an element of the report: the plant, then each channel kind in turn
    };
    Stage stage = kStop;
    std::size_t element = 0;  // for kElement, as in FeedElements.h
    std::size_t rank = 0;     // within an element's kind: kTooMany before kMissing
    std::size_t index = 0;    // the element's place among its kind

    static constexpr std::size_t kTooMany = 0;
    static constexpr std::size_t kMissing = 1;

    auto operator<=>(const FailurePlace&) const = default;
};

class ReadFailure {
public:
    // Keeps `failure` when it stands before the one kept so far; on a tie the one kept stays.
    void Note(FailurePlace place, std::exception_ptr failure);

    // Whether a failure has stopped the parse.
    bool stopped() const { return failure_ && place_.stage == FailurePlace::kStop; }

    // Throws the failure the reading names, if there is one; `line` is where the parser stopped.
    void ThrowIfAny(unsigned long line) const;

private:
    std::exception_ptr failure_;
    FailurePlace place_;
};

// The descriptions the reader gives, each beginning as SnapshotReader.h names it.
FeedError MissingNodeError(std::size_t element, std::size_t index, std::string_view what);
FeedError NoPlantError(std::string_view problem = {});
FeedError OverflowError(std::size_t element, std::size_t count);
FeedError ReportTooLargeError(std::size_t budget);
FeedError TooMuchWorkError(std::string_view what);
std::string UndeclaredEntityReason(std::string_view name);

}  // namespace omba
