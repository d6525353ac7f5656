#pragma once

// A saved answer of the compose corpus is one byte that picks the Content-Type it came with, then
// the body. The fuzz target and the tests that replay saved answers read it the same way.

#include <iterator>
#include <string_view>

namespace omba::test {

inline constexpr const char* kSavedAnswerContentTypes[] = {
    "",
    "text/xml",
    "text/xml; charset=utf-8",
    "text/xml; charset=ISO-8859-1",
    "text/xml; charset=windows-1252",
    "text/xml; charset=UTF-16",
    "text/xml; charset=utf-16le",
    "text/xml; charset=\"UTF-16BE\"",
    "text/xml; charset=x-unknown",
    "text/html;charset=",
};

// The Content-Type that a saved answer's first byte picks.
inline std::string_view SavedAnswerContentType(unsigned char first) {
    return kSavedAnswerContentTypes[first % std::size(kSavedAnswerContentTypes)];
}

}  // namespace omba::test
