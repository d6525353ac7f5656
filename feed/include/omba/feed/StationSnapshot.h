#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace omba {

// One channel of a station, its fields as the feed wrote them (after XML's own processing, with
// element text trimmed of XML white space). `unit` is empty for digital channels and `partial`
// for every kind but counters.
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
    ~StationSnapshot();
    StationSnapshot(StationSnapshot&&) noexcept;
    StationSnapshot& operator=(StationSnapshot&&) noexcept;
    StationSnapshot(const StationSnapshot&) = delete;
    StationSnapshot& operator=(const StationSnapshot&) = delete;

    std::string_view plantLabel;
    std::string_view sampled;
    std::vector<Channel> analogInputs;
    std::vector<Channel> digitalInputs;
    std::vector<Channel> digitalOutputs;
    std::vector<Channel> counters;

    // The storage behind the views; filled by the reader.
    struct Storage;
    Storage& storage();

private:
    std::unique_ptr<Storage> storage_;
};

}  // namespace omba
