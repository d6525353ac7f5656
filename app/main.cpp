// ombatelvoraxml: start-up. Shows the main window, then runs the event loop until it closes.

#include "app/frmTelvoraXml.h"
#include "omba/settings/Settings.h"

#include <QApplication>
#include <QIcon>

#include <iostream>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OmbaTelvoraXml"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    QGuiApplication::setDesktopFileName(QStringLiteral("it.omba.OmbaTelvoraXml"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/ombatelvoraxml-16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/ombatelvoraxml-32.png"), QSize(32, 32));
    QApplication::setWindowIcon(icon);

    omba::app::frmTelvoraXml form(omba::LoadSettings(std::cerr));
    form.show();
    return QApplication::exec();
}
