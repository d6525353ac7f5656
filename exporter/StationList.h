#pragma once

// The stations the exporter may probe (--stations FILE): one IMEI a line; blank lines are
// skipped, a # begins a comment to the end of its line, and a UTF-8 byte order mark at the start
// is skipped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace omba::exporter {

// The most that is read of a station list: some three million stations.
inline constexpr std::size_t kMaxStationListBytes = 64 * 1024 * 1024;

class StationList {
public:
    bool Allows(std::string_view imei) const { return imeis_.contains(std::string(imei)); }
    std::size_t size() const { return imeis_.size(); }
    const std::unordered_set<std::string>& imeis() const { return imeis_; }

    // Nothing, with why in `error`, when `text` holds a line of more than one word.
    static std::optional<StationList> Parse(std::string_view text, std::string& error);
    // Nothing, with why in `error`, when the file is not a regular file of at most
    // kMaxStationListBytes that can be read, or does not parse.
    static std::optional<StationList> Read(const std::string& path, std::string& error);

private:
    std::unordered_set<std::string> imeis_;
};

}  // namespace omba::exporter
