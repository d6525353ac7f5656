/*
 * Reads a list of stations, one IMEI a line, into a StationList. Read loads the file, bounded by
 * kMaxStationListBytes, and hands its text to Parse. One bad line refuses the whole list, with the
 * reason in `error`.
 */
#include "StationList.h"

#include "omba/common/RegularFile.h"

namespace omba::exporter {
namespace {

constexpr std::string_view kSpace = " \t\r\f\v";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::optional<StationList> StationList::Parse(std::string_view text, std::string& error) {
    StationList list;
    std::size_t number = 0;
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without the npos case, end + 1 would wrap to 0 and the last line would be read for ever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Blank and comment lines count too, so the number in an error matches the file.
        ++number;
        line = line.substr(0, line.find('#'));
        const std::size_t first = line.find_first_not_of(kSpace);
        if (first == std::string_view::npos) continue;
        line = line.substr(first, line.find_last_not_of(kSpace) - first + 1);
        // Blanks around the IMEI are gone by now, so one found here separates two words.
        if (line.find_first_of(kSpace) != std::string_view::npos) {
            error = "line " + std::to_string(number) + " holds more than one IMEI";
            return std::nullopt;
        }
        list.imeis_.emplace(line);
    }
    return list;
}

std::optional<StationList> StationList::Read(const std::string& path, std::string& error) {
    std::string why;
    const std::optional<std::string> read = ReadRegularFile(path, kMaxStationListBytes, why);
    if (!read) {
        error = "the station list " + path + " " + why;
        return std::nullopt;
    }
    const std::string& text = *read;
    auto list = Parse(text, error);
    if (!list) error = path + ": " + error;
    return list;
}

}  // namespace omba::exporter
