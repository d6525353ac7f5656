/*
 * Picks the JSON or the text renderer by format, either into a string or piece by piece to
 * standard output.
 */
#include "RenderResult.h"

#include "Output.h"
#include "omba/cli/JsonReport.h"
#include "omba/feed/Report.h"

namespace omba::cli {

std::string RenderResult(const StationSnapshot& snapshot, Format format, const std::optional<std::string>& imei) {
    switch (format) {
        case Format::Json: return RenderJson(snapshot, imei);
        case Format::Text: break;
    }
    return RenderReport(snapshot);
}

void WriteRenderedResult(const StationSnapshot& snapshot, Format format, const std::optional<std::string>& imei) {
    switch (format) {
        case Format::Json:
            // Each piece is written before the next is rendered, so a failure midway leaves the
            // start of the document already on standard output.
            WriteJson(snapshot, imei, [](std::string_view piece) { WriteResult(piece); });
            return;
        case Format::Text: break;
    }
    WriteReport(snapshot, [](std::string_view piece) { WriteResult(piece); });
}

}  // namespace omba::cli
