#pragma once

#include "omba/feed/ChannelKinds.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace omba {

// One channel of a station, its fields as the feed wrote them (after XML's own processing, with
// element text trimmed of XML white space). `unit` is empty for a kind without a unit and
// `partial` for a kind without a partial count.
struct Channel {
    std::string_view label;
    std::string_view value;
    std::string_view unit;
    std::string_view partial;
};

// What one current-values answer says about its station: the first plant's label and sample time,
// then each kind's channels in document order. The report text, the JSON document and the
// exporter's metrics are renderings of it, so all of them agree.
//
// The fields are views into storage that the snapshot owns; they stay valid for as long as the
// snapshot lives, moves included. A snapshot is not copied.
class StationSnapshot {
public:
    StationSnapshot();
    // Destroyed and moved inline: the storage goes back through the function that made it, so a
    // caller that holds a snapshot from the feed module needs none of the client's code.
    ~StationSnapshot() = default;
    StationSnapshot(StationSnapshot&&) noexcept = default;
    StationSnapshot& operator=(StationSnapshot&&) noexcept = default;
    StationSnapshot(const StationSnapshot&) = delete;
    StationSnapshot& operator=(const StationSnapshot&) = delete;

    std::string_view plantLabel;
    std::string_view sampled;

    // The channels of one kind, in document order.
    std::vector<Channel>& channels(ChannelKind kind) { return channels_[IndexOf(kind)]; }
    const std::vector<Channel>& channels(ChannelKind kind) const { return channels_[IndexOf(kind)]; }

    const std::vector<Channel>& analogInputs() const { return channels(ChannelKind::AnalogInput); }
    const std::vector<Channel>& digitalInputs() const { return channels(ChannelKind::DigitalInput); }
    const std::vector<Channel>& digitalOutputs() const { return channels(ChannelKind::DigitalOutput); }
    const std::vector<Channel>& counters() const { return channels(ChannelKind::Counter); }

    // The storage behind the views; only the reader fills it.
    struct Storage;

private:
    friend struct SnapshotStorageAccess;

    std::array<std::vector<Channel>, kChannelKindCount> channels_;
    struct StorageDeleter {
        void (*destroy)(Storage*) noexcept = nullptr;
        void operator()(Storage* storage) const noexcept { destroy(storage); }
    };
    std::unique_ptr<Storage, StorageDeleter> storage_;
};

}  // namespace omba
