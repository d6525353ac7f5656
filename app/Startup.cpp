#include "app/Startup.h"

#include "app/frmTelvoraXml.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QIcon>

namespace omba::app {

void SetUpApplication() {
    QApplication::setApplicationName(QStringLiteral("OmbaTelvoraXml"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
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
