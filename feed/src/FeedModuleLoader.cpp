#include "omba/feed/FeedModuleLoader.h"

#include "omba/feed/FeedError.h"

#include <dlfcn.h>

#include <string>
#include <system_error>

namespace omba {
namespace {

std::filesystem::path ModulePath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (program.parent_path() / OMBA_FEED_MODULE_FROM_BINDIR).lexically_normal();
}

[[noreturn]] void RaiseNotLoaded(const std::string& problem) {
    throw FeedError(FeedError::Kind::Module, "impossibile caricare il modulo del servizio XML (" + problem + ")");
}

std::string LoaderProblem() {
    const char* problem = dlerror();
    return problem != nullptr ? problem : "";
}

}  // namespace

const FeedFunctions& LoadFeedModule(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) RaiseNotLoaded("modulo non trovato: " + path.lexically_normal().string());
    // Every symbol is bound now, so that a module that does not fit fails here and not halfway
    // through a query. Never closed: the functions it hands out are called until the program ends.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) RaiseNotLoaded(LoaderProblem());
    using Entry = const FeedFunctions* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(module, kFeedModuleEntry));
    if (entry == nullptr) RaiseNotLoaded(LoaderProblem());
    return *entry();
}

const FeedFunctions& LoadFeedFunctions() {
    struct Loaded {
        const FeedFunctions* functions = nullptr;
        std::string problem;
    };
    static const Loaded loaded = [] {
        Loaded result;
        try {
            result.functions = &LoadFeedModule(ModulePath());
        } catch (const FeedError& error) {
            result.problem = error.description();
        }
        return result;
    }();
    if (loaded.functions == nullptr) throw FeedError(FeedError::Kind::Module, loaded.problem);
    return *loaded.functions;
}

}  // namespace omba
