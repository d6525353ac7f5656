#pragma once

#include "omba/feed/StationSnapshot.h"

#include <string>

namespace omba {

// Reads decoded UTF-8 text into a snapshot that keeps the text and points into it.
StationSnapshot ReadSnapshotText(std::string text);

}  // namespace omba
