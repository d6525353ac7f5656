#pragma once

#include "omba/feed/FeedModule.h"

namespace omba::cli {

// The functions of the feed module, which is loaded on the first call and stays loaded for the
// rest of the run. The module lies at one path relative to the program's folder. Throws
// FeedError(Http) with the window's warning when it cannot be found or loaded.
const FeedFunctions& LoadFeedFunctions();

}  // namespace omba::cli
