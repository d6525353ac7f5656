/*
 * Turns a station's answer into a snapshot, and a snapshot into an Italian text report with CRLF
 * line ends. ReadSnapshot and ComposeSnapshot end in the same reader but come by their text
 * differently: one copies a view, the other decodes a body it takes over. RenderReport works from
 * the finished snapshot alone, and ComposeReport chains reading and rendering.
 */
#include "omba/feed/ComposeReport.h"

#include "BodyDecoding.h"
#include "SnapshotReader.h"

#include <array>
#include <utility>

namespace omba {
namespace {

// An upper bound for one line: unit and partial count even for digital channels, whose lines leave
// them out.
std::size_t LineSize(const Channel& channel, std::size_t fixed) {
    return channel.label.size() + channel.value.size() + channel.unit.size() + channel.partial.size() + fixed;
}

}  // namespace

StationSnapshot ReadSnapshot(std::string_view responseText) {
    return ReadSnapshotText(std::string(responseText));
}

StationSnapshot ComposeSnapshot(std::string body, std::string_view contentType) {
    return ReadSnapshotText(DecodeOwnedBody(std::move(body), contentType));
}

std::string RenderReport(const StationSnapshot& snapshot) {
    constexpr std::string_view kHeader = " - ultimo campionamento: ";
    constexpr std::string_view kLineEnd = "\r\n";
    // Each kind with its heading and the fixed pieces of its lines.
    const std::array<std::pair<const std::vector<Channel>*, std::string_view>, 4> sections = {{
        {&snapshot.analogInputs, "\r\nINGRESSI ANALOGICI: \r\n"},
        {&snapshot.digitalInputs, "\r\nINGRESSI DIGITALI:\r\n"},
        {&snapshot.digitalOutputs, "\r\nUSCITE DIGITALI:\r\n"},
        {&snapshot.counters, "\r\nCONTATORI:\r\n"},
    }};

    std::size_t size = snapshot.plantLabel.size() + kHeader.size() + snapshot.sampled.size() + kLineEnd.size();
    for (const auto& [channels, heading] : sections) {
        size += heading.size();
        // A counter line has the most fixed text: ": " 2, " (parziale: " 12, ") " 2 and the line
        // end 2 make 18, so 20 covers each kind.
        for (const Channel& channel : *channels) size += LineSize(channel, 20);
    }

    std::string report;
    report.reserve(size);
    report.append(snapshot.plantLabel).append(kHeader).append(snapshot.sampled).append(kLineEnd);
    for (const auto& [channels, heading] : sections) {
        // The heading is written even when the list is empty.
        report.append(heading);
        // The kind is told by the list's address, not its content; a digital list matches neither
        // test.
        const bool isAnalog = channels == &snapshot.analogInputs;
        const bool isCounter = channels == &snapshot.counters;
        for (const Channel& channel : *channels) {
            report.append(channel.label).append(": ").append(channel.value);
            if (isAnalog) {
                report.append(" ").append(channel.unit);
            } else if (isCounter) {
                report.append(" (parziale: ").append(channel.partial).append(") ").append(channel.unit);
            }
            report.append(kLineEnd);
        }
    }
    return report;
}

std::string ComposeReport(std::string_view responseText) {
    // The snapshot is rendered before the text goes: it need not keep a copy of it.
    return RenderReport(ReadSnapshotOfBorrowedText(responseText));
}

}  // namespace omba
