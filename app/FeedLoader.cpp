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
    GetCurrentValuesFunction* query = nullptr;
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
        using Entry = GetCurrentValuesFunction* (*)();
        if (auto entry = reinterpret_cast<Entry>(library.resolve(kFeedModuleEntry))) {
            loaded.query = entry();  // the module stays loaded for the rest of the run
            return loaded;
        }
        loaded.problem = library.errorString();
        return loaded;
    }();
    return feed;
}

}  // namespace

std::string QueryCurrentValues(const std::string& company, const std::string& user, const std::string& password,
                               const std::string& imei, const QueryOptions& options) {
    const LoadedFeed& feed = Feed();
    if (feed.query != nullptr) return feed.query(company, user, password, imei, options);
    if (options.warn) {
        options.warn("Si è verificato un errore: impossibile caricare il modulo del servizio XML (" +
                     feed.problem.toStdString() + ")");
    }
    return {};
}

}  // namespace omba::app
