/*
 * Owns the text that a snapshot's views point to. Small pieces are packed into shared blocks,
 * large ones are held alone. When blocks_ or texts_ grows, only the pointers move, so views given
 * earlier stay valid while the storage lives.
 */
#include "SnapshotStorage.h"

#include <algorithm>
#include <cstring>

namespace omba {

namespace {

void DestroyStorage(StationSnapshot::Storage* storage) noexcept {
    delete storage;
}

}  // namespace

StationSnapshot::StationSnapshot() : storage_(new Storage, StorageDeleter{&DestroyStorage}) {}

std::string_view StationSnapshot::Storage::Keep(std::string_view piece) {
    // An empty view may hold a null pointer, which memcpy must not be given.
    if (piece.empty()) return {};
    if (piece.size() > kBlockSize / 4) {
        // A large piece gets a block of its own, so that the arena never wastes much.
        auto block = std::make_unique_for_overwrite<char[]>(piece.size());
        std::memcpy(block.get(), piece.data(), piece.size());
        // free_ is left alone, so later small pieces go on filling the shared block.
        blocks_.push_back(std::move(block));
        return {blocks_.back().get(), piece.size()};
    }
    if (freeSize_ < piece.size()) {
        // The next block may still be smaller than the piece, hence the max.
        const std::size_t size = std::max(nextBlockSize_, piece.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        free_ = blocks_.back().get();
        freeSize_ = size;
        nextBlockSize_ = std::min(2 * nextBlockSize_, kBlockSize);
    }
    char* copy = free_;
    std::memcpy(copy, piece.data(), piece.size());
    free_ += piece.size();
    freeSize_ -= piece.size();
    return {copy, piece.size()};
}

std::string_view StationSnapshot::Storage::Keep(std::string&& piece) {
    if (piece.size() <= kBlockSize / 4) return Keep(std::string_view(piece));
    // Takes over the string instead of copying a large text.
    texts_.push_back(std::make_unique<std::string>(std::move(piece)));
    return *texts_.back();
}

}  // namespace omba
