#pragma once

#include <QPlainTextEdit>

namespace omba::app {

// The multi-line report box. It wraps at its width with an ever-present vertical scroll bar, and
// copies its selection as plain text only: building the rich-text form of a large report would
// hold up the window for seconds.
class ReportBox : public QPlainTextEdit {
public:
    explicit ReportBox(QWidget* parent = nullptr);

    // Shows a report whose lines end in CR LF.
    void ShowReport(const std::string& report);

protected:
    QMimeData* createMimeDataFromSelection() const override;
};

}  // namespace omba::app
