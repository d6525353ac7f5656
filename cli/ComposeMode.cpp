#include "InputFile.h"
#include "Modes.h"
#include "Output.h"
#include "RenderResult.h"
#include "omba/feed/ComposeReport.h"

namespace omba::cli {

int RunCompose(const std::string& file, Format format) {
    const StationSnapshot snapshot = ComposeSnapshot(ReadInputFile(file), "");
    WriteResult(RenderResult(snapshot, format, std::nullopt));
    return 0;
}

}  // namespace omba::cli
