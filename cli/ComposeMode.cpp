/*
 * Composes the whole snapshot before writing, so input that throws leaves no partial result.
 */
#include "InputFile.h"
#include "Modes.h"
#include "RenderResult.h"

namespace omba::cli {

int RunCompose(const std::string& file, Format format) {
    const StationSnapshot snapshot = ComposeInputFile(file);
    WriteRenderedResult(snapshot, format, std::nullopt);
    return 0;
}

}  // namespace omba::cli
