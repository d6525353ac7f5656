#include "app/FeedLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace omba::app {
namespace {

// Where the module lies: beside an installed program, then in the build tree.
QStringList ModuleCandidates() {
    const QDir programDir(QCoreApplication::applicationDirPath());
    return {programDir.filePath(QStringLiteral(OMBA_FEED_MODULE_FROM_BINDIR)),
            QStringLiteral(OMBA_FEED_MODULE_BUILD_PATH)};
}

struct LoadedFeed {
    GetCurrentValuesFunction* query = nullptr;
    QString problem;
};

const LoadedFeed& Feed() {
    static const LoadedFeed feed = [] {
        LoadedFeed loaded;
        QStringList problems;
        for (const QString& path : ModuleCandidates()) {
            if (!QLibrary::isLibrary(path) || !QFileInfo::exists(path)) continue;
            QLibrary library(path);
            library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
            using Entry = GetCurrentValuesFunction* (*)();
            if (auto entry = reinterpret_cast<Entry>(library.resolve(kFeedModuleEntry))) {
                loaded.query = entry();  // the module stays loaded for the rest of the run
                return loaded;
            }
            problems << library.errorString();
        }
        loaded.problem = problems.isEmpty() ? QStringLiteral("modulo non trovato") : problems.join(QStringLiteral("; "));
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
