#include "FeedLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace omba::app {
namespace {

// The module lies at one path relative to the program's folder, in the build tree as once
// installed; nothing else is tried, so no other copy is ever loaded.
QString ModulePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(OMBA_FEED_MODULE_FROM_BINDIR));
}

struct LoadedFeed {
    const FeedFunctions* functions = nullptr;
    QString problem;
};

const LoadedFeed& Feed() {
    static const LoadedFeed feed = [] {
        LoadedFeed loaded;
        const QString path = ModulePath();
        if (!QFileInfo::exists(path)) {
            loaded.problem = QStringLiteral("modulo non trovato: ") + QDir::cleanPath(path);
            return loaded;
        }
        QLibrary library(path);
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        using Entry = const FeedFunctions* (*)();
        if (auto entry = reinterpret_cast<Entry>(library.resolve(kFeedModuleEntry))) {
            loaded.functions = entry();  // the module stays loaded for the rest of the run
            return loaded;
        }
        loaded.problem = library.errorString();
        return loaded;
    }();
    return feed;
}

}  // namespace

std::string QueryCurrentValues(const std::string& company, const std::string& user, const std::string& password,
                               const std::string& imei, const QueryOptions& options, const WarningSink& warn) {
    const LoadedFeed& feed = Feed();
    if (feed.functions != nullptr) return GetCurrentValues(*feed.functions, company, user, password, imei, options, warn);
    if (warn) {
        warn("Si è verificato un errore: impossibile caricare il modulo del servizio XML (" +
                     feed.problem.toStdString() + ")");
    }
    return {};
}

}  // namespace omba::app
