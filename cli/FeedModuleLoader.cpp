#include "FeedModuleLoader.h"

#include "omba/feed/FeedError.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace omba::cli {
namespace {

// The module at its one path from the program's folder; nothing else is tried, so no other copy
// is ever loaded.
std::filesystem::path ModulePath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (program.parent_path() / OMBA_FEED_MODULE_FROM_BINDIR).lexically_normal();
}

[[noreturn]] void RaiseNotLoaded(const std::string& problem) {
    throw FeedError(FeedError::Kind::Http, "impossibile caricare il modulo del servizio XML (" + problem + ")");
}

const FeedFunctions& Load() {
    const std::filesystem::path path = ModulePath();
    std::error_code error;
    if (!std::filesystem::exists(path, error)) RaiseNotLoaded("modulo non trovato: " + path.string());
    // Never closed: the functions it hands out are called until the program ends.
    void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (module == nullptr) RaiseNotLoaded(dlerror());
    using Entry = const FeedFunctions* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(module, kFeedModuleEntry));
    if (entry == nullptr) RaiseNotLoaded(dlerror());
    return *entry();
}

}  // namespace

const FeedFunctions& LoadFeedFunctions() {
    static const FeedFunctions& functions = Load();
    return functions;
}

}  // namespace omba::cli
