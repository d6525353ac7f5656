#pragma once

#include "WarningBox.h"
#include "omba/settings/Settings.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace omba::app {

class ReportBox;

// The program's one window: four entry boxes, the update and exit buttons and the report box.
class frmTelvoraXml : public QWidget {
public:
    explicit frmTelvoraXml(const Settings& settings, WarningPresenter presentWarning = ShowWarningBox,
                           QWidget* parent = nullptr);

    void setVisible(bool visible) override;

    QLineEdit* txtImei = nullptr;
    QLineEdit* txtCompany = nullptr;
    QLineEdit* txtUser = nullptr;
    QLineEdit* txtPassword = nullptr;
    QPushButton* cmdAggiorna = nullptr;
    QPushButton* cmdEsci = nullptr;
    ReportBox* Text1 = nullptr;

protected:
    void changeEvent(QEvent* event) override;

private:
    void Load();
    void cmdAggiorna_Click();
    void cmdEsci_Click();

    // Every control's font: the desktop's family at the form's size, or smaller when the family is
    // too wide for a box to hold its usual contents or a label its caption there (FormFont.h).
    void UseFormFont();
    // A control's place, given in twips, in pixels at the logical DPI of the window's screen.
    QRect FromTwips(int left, int top, int width, int height) const;
    QLabel* AddLabel(const char* name, const QString& caption, const QRect& geometry);
    // An entry box named for screen readers after its label, the colon left out.
    QLineEdit* AddTextBox(const char* name, QLabel* label, const QString& text, const QRect& geometry);
    QPushButton* AddButton(const char* name, const QString& caption, const QString& spokenName,
                           const QRect& geometry);

    Settings settings_;  // where queries go; its password preset is not kept
    WarningPresenter presentWarning_;
    bool loaded_ = false;
};

}  // namespace omba::app
