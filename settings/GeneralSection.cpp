/*
 * Turns the text of a settings file into a map of the keys in its [General] section.
 * ReadGeneralSection drops a byte order mark, turns away text with CR line ends, then takes one
 * line at a time off the front of the view. A faulty line costs a warning and the reading goes on,
 * so the caller gets whatever the other lines held.
 */
#include "GeneralSection.h"

#include "omba/common/Utf8.h"

#include <cstddef>

namespace omba {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    // Cannot be npos, since a non-blank character was found above.
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

bool LinesEndInCrAlone(std::string_view text) {
    return text.find('\r') != std::string_view::npos && text.find('\n') == std::string_view::npos;
}

std::map<std::string, std::string> ReadGeneralSection(std::string_view text, const std::string& path,
                                                      std::ostream& diagnostics) {
    std::map<std::string, std::string> values;
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    // Lines that end in CR alone (old Mac OS files) would read as one long line whose first key
    // swallows the rest: such a file says nothing that can be trusted.
    if (LinesEndInCrAlone(text)) {
        diagnostics << "ombatelvoraxml: " << path << " has lines that end in CR alone (not LF or CR LF) and is ignored\n";
        return values;
    }
    bool inGeneral = true;  // keys before any section header count as [General]
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack an LF: end is then npos and the whole rest is consumed, which
        // ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);

        if (!IsValidUtf8(line) || line.find('\0') != std::string_view::npos) {
            diagnostics << "ombatelvoraxml: " << path << " line " << number << " is not valid UTF-8 and is ignored\n";
            continue;
        }
        const std::string_view content = Trimmed(line);
        if (content.empty() || content.front() == '#' || content.front() == ';') continue;
        if (content.front() == '[' && content.back() == ']') {
            // The comparison is exact, case and inner blanks included; any other header turns
            // collecting off until [General] comes again.
            inGeneral = content == "[General]";
            continue;
        }
        const std::size_t equals = content.find('=');
        if (equals == std::string_view::npos) {
            diagnostics << "ombatelvoraxml: " << path << " line " << number
                        << " is not Key=value, a [section] or a comment and is ignored\n";
            continue;
        }
        if (inGeneral) {
            // Only the first = splits, so "a = b=c" stores b=c under a. Assigning through the
            // index lets a later line replace an earlier one.
            values[std::string(Trimmed(content.substr(0, equals)))] = std::string(Trimmed(content.substr(equals + 1)));
        }
    }
    return values;
}

}  // namespace omba
