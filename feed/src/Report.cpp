#include "omba/feed/Report.h"

#include "ReportLayout.h"
#include "SnapshotReader.h"

#include <string>
#include <utility>

namespace omba {
namespace {

using layout::Field;
using layout::Line;

// A line's size and its text, the fields taken from `fieldOf`.
template <typename FieldOf>
std::size_t LineSize(Line line, FieldOf fieldOf) {
    // A digital line with label "Porta" and value "1" takes 5 + 2 + 1 + 2 = 10 bytes. This must
    // count just what AppendLine appends, or RenderReport reserves the wrong size.
    std::size_t size = 0;
    for (const layout::Piece& piece : line) size += piece.field == Field::Text ? piece.text.size() : fieldOf(piece.field).size();
    return size;
}

template <typename FieldOf>
void AppendLine(std::string& report, Line line, FieldOf fieldOf) {
    for (const layout::Piece& piece : line) report.append(piece.field == Field::Text ? piece.text : fieldOf(piece.field));
}

}  // namespace

StationSnapshot ComposeSnapshotFrom(const BodySource& source, std::size_t expectedSize) {
    return ReadBodyInPieces(source, expectedSize, kStreamHeadSize, kStreamPieceSize);
}

std::string RenderReport(const StationSnapshot& snapshot) {
    const auto headerField = [&snapshot](Field field) { return field == Field::Label ? snapshot.plantLabel : snapshot.sampled; };

    std::size_t size = LineSize(layout::kHeaderLine, headerField);
    for (const ChannelKind kind : kChannelKinds) {
        const ChannelKindRow& section = layout::SectionOf(kind);
        size += section.heading.size();
        for (const Channel& channel : snapshot.channels(kind)) {
            size += LineSize(section.line, [&channel](Field field) { return layout::FieldOf(channel, field); });
        }
    }

    std::string report;
    report.reserve(size);
    AppendLine(report, layout::kHeaderLine, headerField);
    for (const ChannelKind kind : kChannelKinds) {
        const ChannelKindRow& section = layout::SectionOf(kind);
        report.append(section.heading);
        for (const Channel& channel : snapshot.channels(kind)) {
            AppendLine(report, section.line, [&channel](Field field) { return layout::FieldOf(channel, field); });
        }
    }
    return report;
}

void WriteReport(const StationSnapshot& snapshot, const TextSink& sink) {
    constexpr std::size_t kPiece = 64u << 10;
    const auto headerField = [&snapshot](Field field) { return field == Field::Label ? snapshot.plantLabel : snapshot.sampled; };
    std::string piece;
    piece.reserve(kPiece);
    const auto flushWhenFull = [&] {
        if (piece.size() < kPiece) return;
        sink(piece);
        piece.clear();
    };
    AppendLine(piece, layout::kHeaderLine, headerField);
    for (const ChannelKind kind : kChannelKinds) {
        const ChannelKindRow& section = layout::SectionOf(kind);
        piece.append(section.heading);
        flushWhenFull();
        for (const Channel& channel : snapshot.channels(kind)) {
            AppendLine(piece, section.line, [&channel](Field field) { return layout::FieldOf(channel, field); });
            flushWhenFull();
        }
    }
    if (!piece.empty()) sink(piece);
}

std::string ComposeReport(std::string_view responseText) {
    return RenderReport(ReadSnapshotText(responseText));
}

}  // namespace omba
