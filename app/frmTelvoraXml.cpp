#include "frmTelvoraXml.h"

#include "CommandButton.h"
#include "FeedLoader.h"
#include "FormFont.h"
#include "InputBlocker.h"
#include "ReportBox.h"
#include "Twips.h"
#include "WindowPlacement.h"
#include "omba/feed/Warnings.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include <utility>

namespace omba::app {
namespace {

constexpr QColor kLabelColour(0, 0, 192);  // dark blue
constexpr int kImeiLength = 15;
// The length of password that the font leaves room for in the password box.
constexpr int kUsualPasswordLength = 12;

}  // namespace

frmTelvoraXml::frmTelvoraXml(const Settings& settings, WarningPresenter presentWarning, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      settings_(settings),
      presentWarning_(std::move(presentWarning)) {
    settings_.passwordPreset.reset();
    setObjectName(QStringLiteral("frmTelvoraXml"));
    setWindowTitle(QStringLiteral("Omba Telvora XML Sample"));
    resize(TwipsToPixels(10410, logicalDpiX()), TwipsToPixels(6285, logicalDpiY()));
    // The window manager answers while the controls are being made; Load places the window.
    AskForFrameMargins(this);

    // Created in tab order; the labels sit behind the boxes they reach into.
    QLabel* label1 = AddLabel("Label1", QStringLiteral("IMEI stazione:"), FromTwips(2760, 60, 1635, 255));
    QLabel* label2 = AddLabel("Label2", QStringLiteral("Codice AZIENDA:"), FromTwips(4440, 60, 1635, 255));
    QLabel* label3 = AddLabel("Label3", QStringLiteral("User:"), FromTwips(6360, 60, 1635, 255));
    QLabel* label4 = AddLabel("Label4", QStringLiteral("Password:"), FromTwips(8340, 60, 1635, 255));
    txtImei = AddTextBox("txtImei", label1, QStringLiteral("351266000398976"), FromTwips(2760, 240, 1575, 315));
    txtImei->setMaxLength(kImeiLength);
    txtCompany = AddTextBox("txtCompany", label2, QStringLiteral("OMBA"), FromTwips(4440, 240, 1815, 315));
    txtUser = AddTextBox("txtUser", label3, QStringLiteral("guest"), FromTwips(6360, 240, 1875, 315));
    txtPassword = AddTextBox("txtPassword", label4, QString::fromStdString(settings.passwordPreset.value_or("")),
                             FromTwips(8340, 240, 1875, 315));
    txtPassword->setEchoMode(QLineEdit::Password);
    cmdAggiorna = AddButton("cmdAggiorna", QStringLiteral("&Aggiorna"), QStringLiteral("Aggiorna"),
                            FromTwips(120, 180, 1215, 375));
    cmdEsci = AddButton("cmdEsci", QStringLiteral("&Esci"), QStringLiteral("Esci"), FromTwips(1440, 180, 1215, 375));
    Text1 = new ReportBox(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setAccessibleName(QStringLiteral("Rapporto della stazione"));
    Text1->setGeometry(FromTwips(120, 660, 10095, 5415));
    Text1->setReadOnly(true);  // until Load
    UseFormFont();

    setTabOrder(txtImei, txtCompany);
    setTabOrder(txtCompany, txtUser);
    setTabOrder(txtUser, txtPassword);
    setTabOrder(txtPassword, cmdAggiorna);
    setTabOrder(cmdAggiorna, cmdEsci);
    setTabOrder(cmdEsci, Text1);
    txtImei->setFocus();

    connect(cmdAggiorna, &QPushButton::clicked, this, &frmTelvoraXml::cmdAggiorna_Click);
    connect(cmdEsci, &QPushButton::clicked, this, &frmTelvoraXml::cmdEsci_Click);
}

void frmTelvoraXml::UseFormFont() {
    // The boxes hold their default texts, and the password box a usual password.
    const QString usualPassword(kUsualPasswordLength, QLatin1Char('x'));
    const std::pair<const QLineEdit*, QString> usual[] = {
        {txtImei, txtImei->text()},
        {txtCompany, txtCompany->text()},
        {txtUser, txtUser->text()},
        {txtPassword, usualPassword},
    };
    const auto textsFit = [&] {
        for (const auto& [box, text] : usual) {
            if (!HoldsWhole(*box, text)) return false;
        }
        for (const QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            if (!HoldsCaption(*label)) return false;
        }
        for (const QPushButton* button : {cmdAggiorna, cmdEsci}) {
            if (!HoldsCaption(*button)) return false;
        }
        return true;
    };
    // The desktop's family at the form's size, which follows the screen's DPI as the layout does;
    // the desktop's own size is not used.
    QFont font = QApplication::font();
    for (double points = kFormPointSize;; points -= kFormPointStep) {
        font.setPointSizeF(points);
        setFont(font);
        if (textsFit() || points - kFormPointStep < kSmallestFormPointSize) return;
    }
}

QRect frmTelvoraXml::FromTwips(int left, int top, int width, int height) const {
    return TwipsRect(left, top, width, height, logicalDpiX(), logicalDpiY());
}

QLabel* frmTelvoraXml::AddLabel(const char* name, const QString& caption, const QRect& geometry) {
    auto* label = new QLabel(caption, this);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kLabelColour);
    label->setPalette(palette);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

QLineEdit* frmTelvoraXml::AddTextBox(const char* name, QLabel* label, const QString& text, const QRect& geometry) {
    auto* box = new QLineEdit(text, this);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    label->setBuddy(box);
    // A screen reader says the caption without its colon.
    QString spoken = label->text();
    if (spoken.endsWith(QLatin1Char(':'))) spoken.chop(1);
    box->setAccessibleName(spoken);
    return box;
}

QPushButton* frmTelvoraXml::AddButton(const char* name, const QString& caption, const QString& spokenName,
                                      const QRect& geometry) {
    auto* button = new CommandButton(caption, this);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setAccessibleName(spokenName);
    return button;
}

void frmTelvoraXml::setVisible(bool visible) {
    // Showing the window the first time runs Load before it can be seen.
    if (visible && !loaded_) {
        loaded_ = true;
        Load();
    }
    QWidget::setVisible(visible);
}

void frmTelvoraXml::changeEvent(QEvent* event) {
    // The window keeps its size whatever the window manager offers: a maximised state, asked for
    // by a title-bar button or a keyboard shortcut that ignores the missing maximise button, is
    // put back at once.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized)) {
        setWindowState(windowState() & ~Qt::WindowMaximized);
    }
    QWidget::changeEvent(event);
}

void frmTelvoraXml::Load() {
    Text1->setReadOnly(false);
    // A preset longer than its box shows its beginning.
    for (QLineEdit* box : {txtImei, txtCompany, txtUser, txtPassword}) box->setCursorPosition(0);
    CentreOnPrimaryScreen(this);
}

void frmTelvoraXml::cmdAggiorna_Click() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string company = txtCompany->text().toStdString();
    const std::string user = txtUser->text().toStdString();
    const std::string password = txtPassword->text().toStdString();
    const std::string imei = txtImei->text().toStdString();

    const WarningSink warn = [this](const std::string& message) {
        presentWarning_(this, QString::fromStdString(message));
    };
    QueryOptions options;
    options.onWait = &InputBlocker::ProcessEventsDroppingInput;
    std::string report;
    // A password's digest goes only to an address the user gave: without one the query ends here,
    // as a failure of its own, before any digest is made.
    std::string problem;
    if (const auto address = ChooseFeedAddress(settings_, std::nullopt, password.empty(), problem)) {
        options.feedBaseAddress = *address;
        report = QueryCurrentValues(company, user, password, imei, options, warn);
    } else {
        warn(ErrorWarning(problem));
    }

    Text1->ShowReport(report);
    // Input that reached the window while the query ran (during the composition, say) is dropped
    // too, so that no queued click starts another query.
    InputBlocker::ProcessEventsDroppingInput();
    QGuiApplication::restoreOverrideCursor();
}

void frmTelvoraXml::cmdEsci_Click() {
    close();
    QCoreApplication::quit();
}

}  // namespace omba::app
