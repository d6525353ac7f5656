#pragma once

#include "omba/feed/FeedModule.h"

#include <filesystem>

namespace omba {

// The functions of the feed module at `path`, which stays loaded for the rest of the run. Throws
// FeedError(Module), "impossibile caricare il modulo del servizio XML (" and the problem ")", when
// it cannot be found or loaded.
const FeedFunctions& LoadFeedModule(const std::filesystem::path& path);

// The feed module of the window and the command line: LoadFeedModule at the module's one path
// relative to the program's folder, in the build tree as once installed; nothing else is tried,
// so no other copy is ever loaded. The module is loaded on the first call; a module that could
// not be loaded is not tried again, and every call throws its failure.
const FeedFunctions& LoadFeedFunctions();

}  // namespace omba
