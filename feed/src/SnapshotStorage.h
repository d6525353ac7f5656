#pragma once

#include "omba/feed/Snapshot.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace omba {

// What a snapshot's views point into: an arena that holds a copy of every label and field, so
// that the snapshot never depends on the text it was read from (nor on how that text arrived).
struct StationSnapshot::Storage {
    // Copies `piece` into the arena; the copy lives as long as the storage.
    std::string_view Keep(std::string_view piece);
    // Keeps a text that was built apart, without copying it again.
    std::string_view Keep(std::string&& piece);

private:
    // Blocks grow from a size that fits a typical answer's texts to one that keeps a large
    // answer's blocks few.
    static constexpr std::size_t kFirstBlockSize = 4 * 1024;
    static constexpr std::size_t kBlockSize = 64 * 1024;
    std::size_t nextBlockSize_ = kFirstBlockSize;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<std::unique_ptr<std::string>> texts_;
    char* free_ = nullptr;
    std::size_t freeSize_ = 0;
};

// The reader's way to a snapshot's storage, which is no part of the snapshot's public face.
struct SnapshotStorageAccess {
    static StationSnapshot::Storage& Of(StationSnapshot& snapshot) { return *snapshot.storage_; }
};

}  // namespace omba
