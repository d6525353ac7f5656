// The program's own start-up, up to the first paint of its window.

#include "FirstPaint.h"
#include "app/frmTelvoraXml.h"
#include "omba/settings/Settings.h"

#include <QApplication>
#include <QIcon>

#include <iostream>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OmbaTelvoraXml"));
    QGuiApplication::setDesktopFileName(QStringLiteral("it.omba.OmbaTelvoraXml"));
    omba::app::frmTelvoraXml form(omba::LoadSettings(std::cerr), [](QWidget*, const QString&) {});
    omba::bench::FirstPaintProbe probe(&form);
    form.show();
    return QApplication::exec();
}
