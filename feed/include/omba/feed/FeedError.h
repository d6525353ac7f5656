#pragma once

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace omba {

// The one failure type of the feed client. Its description is what the user reads after
// "Si è verificato un errore: ", so it is written in Italian and never holds a secret.
class FeedError : public std::runtime_error {
public:
    enum class Kind {
        Overflow,     // a count beyond what the client can handle (run-time error 6)
        MissingNode,  // a node the report needs is not in the document
        Http,         // the HTTP exchange could not be completed
        Encoding,     // the answer's character encoding cannot be decoded
        Argument,     // a caller passed values outside the documented range
        TooLarge,     // reading the answer would cost more than its size allows: entities or defaulted
                      // attributes that grow the report or the work beyond it, or a namespace name
                      // over its length bound
        Input,        // a file or stream the program was given could not be read
        Busy,         // the answer would pass the bytes that the answers in flight may hold
        Memory,       // a library the client calls ran out of memory
        Module,       // the feed module could not be found or loaded
    };

    FeedError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }
    std::string description() const { return what(); }

private:
    Kind kind_;
};

// The kinds that decoding and reading an answer's body can throw; any other comes from elsewhere.
inline constexpr std::array kBodyReadingKinds = {FeedError::Kind::Encoding, FeedError::Kind::MissingNode,
                                                 FeedError::Kind::Overflow, FeedError::Kind::TooLarge};

constexpr bool IsBodyReadingKind(FeedError::Kind kind) {
    return std::find(kBodyReadingKinds.begin(), kBodyReadingKinds.end(), kind) != kBodyReadingKinds.end();
}

}  // namespace omba
