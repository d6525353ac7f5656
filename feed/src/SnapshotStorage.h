#pragma once

#include "omba/feed/StationSnapshot.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace omba {

// What a snapshot's views point into: the decoded answer itself, where a field stands there as
// one piece, and an arena of copies for the fields that do not (text from entities or character
// references, normalised attribute values, text split across several pieces, mended text).
struct StationSnapshot::Storage {
    std::string text;

    // Copies `piece` into the arena; the copy lives as long as the storage.
    std::string_view Keep(std::string_view piece);
    // Keeps a text that was built apart, without copying it again.
    std::string_view Keep(std::string&& piece);

private:
    static constexpr std::size_t kBlockSize = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<std::unique_ptr<std::string>> texts_;
    char* free_ = nullptr;
    std::size_t freeSize_ = 0;
};

}  // namespace omba
