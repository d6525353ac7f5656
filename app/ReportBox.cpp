/*
 * Shows a report with its CR LF line ends reduced to LF and copies a selection back out as plain
 * text.
 */
#include "ReportBox.h"

#include <QMimeData>
#include <QTextCursor>

namespace omba::app {

ReportBox::ReportBox(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

void ReportBox::ShowReport(const std::string& report) {
    QString text = QString::fromStdString(report);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(text);
}

QMimeData* ReportBox::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    QString text = textCursor().selectedText();
    // selectedText() marks block ends with U+2029 and line breaks within a block with U+2028, so
    // both become LF.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    data->setText(text);
    return data;
}

}  // namespace omba::app
