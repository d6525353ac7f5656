/*
 * Starts the program: a helper thread warms up fontconfig while the QApplication is constructed,
 * then the names and icon are set, the window is built from the settings and the event loop runs.
 * The thread is joined before the window is made, so the first text finds the fonts ready. The
 * window is a local declared after the application object, so it is destroyed first, as Qt
 * requires of widgets.
 */
#include "Startup.h"

#include "frmTelvoraXml.h"
#include "omba/ProjectInfo.h"
#include "omba/settings/Settings.h"

#include <QApplication>
#include <QIcon>

#include <fontconfig/fontconfig.h>

#include <iostream>

namespace omba::app {

int RunProgram(int argc, char** argv, const std::function<void(QWidget& window)>& beforeShow) {
    std::jthread fonts = PrepareFonts();
    QApplication application(argc, argv);
    fonts.join();
    SetUpApplication();
    const auto form = MakeMainWindow(std::cerr);
    if (beforeShow) beforeShow(*form);
    form->show();
    return QApplication::exec();
}

std::jthread PrepareFonts() {
    return std::jthread([] {
        // Loads the configuration and the font caches, then answers the first question every
        // window asks, the default sans-serif face; fontconfig keeps both for the toolkit.
        if (FcInit() != FcTrue) return;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
        if (pattern == nullptr) return;
        // FcFontMatch expects a pattern that has been through both substitutions: the
        // configuration's rules first, then defaults for whatever is still unset.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
    });
}

void SetUpApplication() {
    QApplication::setApplicationName(QString::fromLatin1(omba::kApplicationTitle));
    QApplication::setApplicationVersion(QString::fromLatin1(omba::kVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("it.omba.OmbaTelvoraXml"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/ombatelvoraxml-16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/ombatelvoraxml-32.png"), QSize(32, 32));
    QApplication::setWindowIcon(icon);
}

std::unique_ptr<frmTelvoraXml> MakeMainWindow(std::ostream& diagnostics) {
    return std::make_unique<frmTelvoraXml>(LoadSettings(diagnostics));
}

}  // namespace omba::app
