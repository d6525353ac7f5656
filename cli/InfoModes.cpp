/*
 * Prints the usage or version text through WriteResult, then reports success with status 0.
 */
#include "Modes.h"
#include "Output.h"
#include "omba/ProjectInfo.h"

#include <string>

namespace omba::cli {

int RunHelp() {
    WriteResult(Usage());
    return 0;
}

int RunVersion() {
    WriteResult(std::string("ombatelvoraxml-query ") + kVersion + "\n");
    return 0;
}

}  // namespace omba::cli
