#include "app/WarningBox.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace omba::app {

void ShowWarningBox(QWidget* owner, const QString& message) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("OmbaTelvoraXml"), message, QMessageBox::Ok, owner);
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    QGuiApplication::restoreOverrideCursor();
}

}  // namespace omba::app
