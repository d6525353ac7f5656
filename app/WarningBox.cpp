#include "WarningBox.h"

#include "omba/ProjectInfo.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace omba::app {

void ShowWarningBox(QWidget* owner, const QString& message) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(omba::kApplicationTitle), message, QMessageBox::Ok, owner);
    // The message may quote what a server sent: it is shown as text, never read as markup.
    box.setTextFormat(Qt::PlainText);
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    QGuiApplication::restoreOverrideCursor();
}

}  // namespace omba::app
