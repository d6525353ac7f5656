#include "ReportBox.h"
#include "frmTelvoraXml.h"
#include "support/AskedDpi.h"
#include "support/LoopbackServer.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using omba::app::frmTelvoraXml;
using omba::test::LoopbackServer;

constexpr char kDocument[] =
    "<Feed><Impianto nome=\"Pozzo Nord\"><Campionamento>06/07/06 10:15</Campionamento>"
    "<IngressoDigitale nome=\"Allarme\"><Valore>0</Valore></IngressoDigitale></Impianto></Feed>";
constexpr char kShownReport[] =
    "Pozzo Nord - ultimo campionamento: 06/07/06 10:15\n\nINGRESSI ANALOGICI: \n\nINGRESSI DIGITALI:\n"
    "Allarme: 0\n\nUSCITE DIGITALI:\n\nCONTATORI:\n";

struct Warning {
    QString message;
    std::optional<Qt::CursorShape> cursor;  // the program-wide pointer while it was shown
};

class Window : public testing::Test {
protected:
    Window() {
        settings.feedBaseAddress = server.Url();
        settings.feedBaseAddressOrigin = omba::FeedAddressOrigin::File;
        settings.passwordPreset = "segreta";
        server.AnswerWith(200, kDocument);
    }

    std::unique_ptr<frmTelvoraXml> MakeWindow() {
        auto form = std::make_unique<frmTelvoraXml>(settings, [this](QWidget*, const QString& message) {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            warnings.push_back({message, cursor ? std::optional(cursor->shape()) : std::nullopt});
        });
        return form;
    }

    std::unique_ptr<frmTelvoraXml> ShowWindow() {
        auto form = MakeWindow();
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    static std::optional<Qt::CursorShape> OverrideCursor() {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return cursor ? std::optional(cursor->shape()) : std::nullopt;
    }

    LoopbackServer server;
    omba::Settings settings;
    std::vector<Warning> warnings;
};

struct ControlCase {
    const char* name;
    QRect twips;  // left, top, width and height as the form gives them, in 1/1440 inch
    const char* text;
};

// Pixels at `dpi` of a distance in twips from the window's corner, to the nearest.
int Pixels(int twips, int dpi) {
    return (twips * dpi + 720) / 1440;
}

// A control's place at the screen's DPI: its edges are rounded, so that controls that meet in
// twips meet on the screen.
QRect PixelRect(const QRect& twips, int dpiX, int dpiY) {
    const int left = Pixels(twips.left(), dpiX);
    const int top = Pixels(twips.top(), dpiY);
    return QRect(left, top, Pixels(twips.left() + twips.width(), dpiX) - left,
                 Pixels(twips.top() + twips.height(), dpiY) - top);
}

TEST_F(Window, PlacesEveryControlAndCaptionFromTheLayout) {
    const auto form = MakeWindow();
    const ControlCase controls[] = {
        {"txtImei", {2760, 240, 1575, 315}, "351266000398976"},
        {"txtCompany", {4440, 240, 1815, 315}, "OMBA"},
        {"txtUser", {6360, 240, 1875, 315}, "guest"},
        {"txtPassword", {8340, 240, 1875, 315}, "segreta"},
        {"cmdAggiorna", {120, 180, 1215, 375}, "&Aggiorna"},
        {"cmdEsci", {1440, 180, 1215, 375}, "&Esci"},
        {"Text1", {120, 660, 10095, 5415}, ""},
        {"Label1", {2760, 60, 1635, 255}, "IMEI stazione:"},
        {"Label2", {4440, 60, 1635, 255}, "Codice AZIENDA:"},
        {"Label3", {6360, 60, 1635, 255}, "User:"},
        {"Label4", {8340, 60, 1635, 255}, "Password:"},
    };
    const int dpiX = form->logicalDpiX();
    const int dpiY = form->logicalDpiY();
    ASSERT_EQ(form->screen()->logicalDotsPerInchX(), omba::test::AskedDpi());
    ASSERT_EQ(dpiX, omba::test::AskedDpi());
    ASSERT_EQ(dpiY, omba::test::AskedDpi());
    for (const ControlCase& control : controls) {
        auto* widget = form->findChild<QWidget*>(QLatin1String(control.name));
        ASSERT_NE(widget, nullptr) << control.name;
        EXPECT_EQ(widget->geometry(), PixelRect(control.twips, dpiX, dpiY)) << control.name << " at " << dpiX << " DPI";
        QString text;
        if (auto* box = qobject_cast<QLineEdit*>(widget)) text = box->text();
        if (auto* button = qobject_cast<QPushButton*>(widget)) text = button->text();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 192)) << control.name;
            EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
        }
        if (auto* report = qobject_cast<QPlainTextEdit*>(widget)) text = report->toPlainText();
        EXPECT_EQ(text.toStdString(), control.text) << control.name;
    }
    EXPECT_EQ(form->windowTitle(), "Omba Telvora XML Sample");
    EXPECT_EQ(form->size(), QSize(Pixels(10410, dpiX), Pixels(6285, dpiY)));  // 694 by 419 at 96 DPI
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(form->txtImei->maxLength(), 15);
    EXPECT_EQ(form->txtPassword->echoMode(), QLineEdit::Password);
    for (QPushButton* button : {form->cmdAggiorna, form->cmdEsci}) {
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->autoDefault());
    }
}

TEST_F(Window, StartsEmptyPasswordWithoutPreset) {
    settings.passwordPreset.reset();
    EXPECT_EQ(MakeWindow()->txtPassword->text(), "");
}

TEST_F(Window, ShowsCentredEditableWithFocusInTheImeiBox) {
    const auto form = ShowWindow();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = form->frameGeometry();
    EXPECT_LE(std::abs(frame.left() - (screen.width() - frame.width()) / 2), 1);
    EXPECT_LE(std::abs(frame.top() - (screen.height() - frame.height()) / 2), 1);
    EXPECT_FALSE(form->Text1->isReadOnly());
    EXPECT_EQ(QApplication::focusWidget(), form->txtImei);
}

TEST_F(Window, TabVisitsTheControlsInOrder) {
    const auto form = ShowWindow();
    const std::vector<QWidget*> order = {form->txtCompany, form->txtUser, form->txtPassword, form->cmdAggiorna,
                                         form->cmdEsci,    form->Text1,   form->txtImei};
    for (QWidget* expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected) << expected->objectName().toStdString();
    }
}

TEST_F(Window, ImeiBoxTakesAtMostFifteenCharacters) {
    const auto form = ShowWindow();
    form->txtImei->clear();
    QTest::keyClicks(form->txtImei, "1234567890ABCDEF");
    EXPECT_EQ(form->txtImei->text(), "1234567890ABCDE");

    form->txtImei->clear();
    QGuiApplication::clipboard()->setText("35126600039897612345");
    form->txtImei->paste();
    EXPECT_EQ(form->txtImei->text(), "351266000398976");
}

TEST_F(Window, UpdateFillsTheReportAndRestoresThePointer) {
    const auto form = ShowWindow();
    form->Text1->setPlainText("vecchio");
    form->cmdAggiorna->click();
    EXPECT_EQ(form->Text1->toPlainText().toStdString(), kShownReport);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(OverrideCursor(), std::nullopt);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].target.find("cc=OMBA&up="), std::string::npos);
    EXPECT_NE(requests[0].target.find("&imei=351266000398976"), std::string::npos);
}

TEST_F(Window, SecondUpdateReplacesTheReportAndWhatWasTyped) {
    const auto form = ShowWindow();
    form->cmdAggiorna->click();
    form->Text1->appendPlainText("nota scritta a mano");
    form->cmdAggiorna->click();
    EXPECT_EQ(form->Text1->toPlainText().toStdString(), kShownReport);
}

TEST_F(Window, FailedUpdateShowsOneWarningUnderTheBusyPointerAndClearsTheReport) {
    const auto form = ShowWindow();
    form->Text1->setPlainText("vecchio");
    server.AnswerWith(403, "");
    form->txtCompany->clear();  // empty boxes reach the query as they are
    form->cmdAggiorna->click();

    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message.toStdString(),
              "Errore di autenticazione. Verificare che il cliente, utente e password siano abilitati all'uso "
              "dell'interfaccia XML!");
    EXPECT_EQ(warnings[0].cursor, Qt::WaitCursor);
    EXPECT_EQ(form->Text1->toPlainText(), "");
    EXPECT_EQ(OverrideCursor(), std::nullopt);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target.rfind("/feed/CurrentValues.aspx?cc=&up=", 0), 0u);
}

// A password's digest never goes to the built-in demo address: without an address of the user's
// the update ends in its own warning, before any request, and says why the settings file was not read.
TEST_F(Window, APasswordNeedsAFeedAddressOfItsOwn) {
    settings = omba::Settings{};
    settings.path = "/home/utente/.config/OmbaTelvoraXml/OmbaTelvoraXml.conf";
    const std::string notConfigured =
        "Si è verificato un errore: indirizzo del servizio non configurato: impostare FeedBaseAddress in " +
        settings.path;
    const struct {
        const char* name;
        std::optional<std::string> refusal;
        std::string warning;
    } cases[] = {
        {"no settings file", std::nullopt, notConfigured},
        {"a refused settings file", "can be written by group or others; run chmod go-w on it",
         notConfigured + " (ignored: can be written by group or others; run chmod go-w on it)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.refusal = c.refusal;
        warnings.clear();
        const auto form = ShowWindow();
        form->txtPassword->setText("segreta");
        form->Text1->setPlainText("vecchio");
        form->cmdAggiorna->click();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].message.toStdString(), c.warning);
        EXPECT_EQ(warnings[0].cursor, Qt::WaitCursor);
        EXPECT_EQ(form->Text1->toPlainText(), "");
        EXPECT_EQ(OverrideCursor(), std::nullopt);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Window, DropsInputAndCloseRequestsWhileTheQueryWaits) {
    server.Answer([](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        response.set_content(kDocument, "text/xml");
    });
    const auto form = ShowWindow();
    bool busyDuringExchange = false;
    QTimer::singleShot(150, form.get(), [&] {
        busyDuringExchange = OverrideCursor() == Qt::WaitCursor;
        QTest::mouseClick(form->cmdAggiorna, Qt::LeftButton);
        QTest::keyClicks(form->txtCompany, "XYZ");
        QTest::keyClick(form.get(), Qt::Key_A, Qt::AltModifier);
        QCloseEvent close;
        QApplication::sendEvent(form.get(), &close);
    });
    form->cmdAggiorna->click();
    QTest::qWait(300);  // an animated click would fire by now

    EXPECT_TRUE(busyDuringExchange);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(form->txtCompany->text(), "OMBA");
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Text1->toPlainText().toStdString(), kShownReport);
}

TEST_F(Window, AltAUpdatesAndAltEExits) {
    const auto form = ShowWindow();
    QSignalSpy updated(form->cmdAggiorna, &QPushButton::clicked);
    QTest::keyClick(form.get(), Qt::Key_A, Qt::AltModifier);
    ASSERT_TRUE(updated.wait(2000));
    EXPECT_EQ(form->Text1->toPlainText().toStdString(), kShownReport);

    QSignalSpy exited(form->cmdEsci, &QPushButton::clicked);
    QTest::keyClick(form.get(), Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(exited.wait(2000));
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Window, EnterAndEscapeInAnEntryBoxPressNoButton) {
    const auto form = ShowWindow();
    QSignalSpy updated(form->cmdAggiorna, &QPushButton::clicked);
    QSignalSpy exited(form->cmdEsci, &QPushButton::clicked);
    form->txtUser->setFocus();
    QTest::keyClick(form->txtUser, Qt::Key_Return);
    QTest::keyClick(form->txtUser, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(form->txtUser, Qt::Key_Escape);
    QTest::qWait(250);
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(exited.count(), 0);
    EXPECT_TRUE(server.requests().empty());
}

struct KeyCase {
    const char* button;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

TEST_F(Window, EnterOnAFocusedButtonPressesItAsSpaceDoes) {
    const KeyCase cases[] = {
        {"cmdAggiorna", Qt::Key_Space, Qt::NoModifier},  {"cmdAggiorna", Qt::Key_Return, Qt::NoModifier},
        {"cmdAggiorna", Qt::Key_Enter, Qt::KeypadModifier}, {"cmdEsci", Qt::Key_Space, Qt::NoModifier},
        {"cmdEsci", Qt::Key_Return, Qt::NoModifier},     {"cmdEsci", Qt::Key_Enter, Qt::KeypadModifier},
    };
    for (const KeyCase& c : cases) {
        const auto form = ShowWindow();
        auto* button = form->findChild<QPushButton*>(QLatin1String(c.button));
        ASSERT_NE(button, nullptr) << c.button;
        button->setFocus();
        QSignalSpy pressed(button, &QPushButton::clicked);
        QTest::keyClick(button, c.key, c.modifiers);
        EXPECT_EQ(pressed.count(), 1) << c.button << " key " << c.key;
        const bool exited = button == form->cmdEsci;
        EXPECT_EQ(form->isVisible(), !exited) << c.button << " key " << c.key;
        if (!exited) {
            EXPECT_EQ(form->Text1->toPlainText().toStdString(), kShownReport) << "key " << c.key;
        }
    }
}

TEST_F(Window, RefusesTheMaximisedStateAndKeepsItsSize) {
    const auto form = ShowWindow();
    const QRect geometry = form->geometry();
    const QRect report = form->Text1->geometry();
    for (const Qt::WindowStates asked : {Qt::WindowStates(Qt::WindowMaximized), Qt::WindowMaximized | Qt::WindowActive}) {
        form->setWindowState(asked);
        QTest::qWait(20);
        EXPECT_FALSE(form->windowState() & Qt::WindowMaximized);
        EXPECT_FALSE(form->isMaximized());
        EXPECT_EQ(form->geometry(), geometry);
        EXPECT_EQ(form->Text1->geometry(), report);
    }
    form->showMaximized();
    QTest::qWait(20);
    EXPECT_EQ(form->windowState() & ~Qt::WindowActive, Qt::WindowNoState);
    EXPECT_EQ(form->geometry(), geometry);
    EXPECT_EQ(form->Text1->geometry(), report);
}

struct SpokenCase {
    const char* name;
    const char* spoken;
    QAccessible::Role role;
};

TEST_F(Window, ScreenReadersTellTheControlsApart) {
    const auto form = ShowWindow();
    const SpokenCase cases[] = {
        {"txtImei", "IMEI stazione", QAccessible::EditableText},
        {"txtCompany", "Codice AZIENDA", QAccessible::EditableText},
        {"txtUser", "User", QAccessible::EditableText},
        {"txtPassword", "Password", QAccessible::EditableText},
        {"Text1", "Rapporto della stazione", QAccessible::EditableText},
        {"cmdAggiorna", "Aggiorna", QAccessible::Button},
        {"cmdEsci", "Esci", QAccessible::Button},
    };
    for (const SpokenCase& c : cases) {
        auto* widget = form->findChild<QWidget*>(QLatin1String(c.name));
        ASSERT_NE(widget, nullptr) << c.name;
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(spoken, nullptr) << c.name;
        EXPECT_EQ(spoken->text(QAccessible::Name).toStdString(), c.spoken) << c.name;
        EXPECT_EQ(spoken->role(), c.role) << c.name;
    }
}

TEST_F(Window, ResizingMovesNoControl) {
    const auto form = ShowWindow();
    const QRect before = form->Text1->geometry();
    form->resize(1000, 700);
    QTest::qWait(20);
    EXPECT_EQ(form->Text1->geometry(), before);
    form->resize(300, 200);
    QTest::qWait(20);
    EXPECT_EQ(form->Text1->geometry(), before);
}

TEST_F(Window, CopiesTheReportAsPlainTextOnly) {
    const auto form = ShowWindow();
    form->cmdAggiorna->click();
    form->Text1->selectAll();
    form->Text1->copy();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->formats(), QStringList{"text/plain"});
    EXPECT_EQ(copied->text().toStdString(), kShownReport);
}

TEST_F(Window, WarningBoxIsModalWithOneOkButtonTheTitleAndTheArrowPointer) {
    const auto form = ShowWindow();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);  // as during an update
    bool seen = false;
    QTimer::singleShot(50, form.get(), [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->windowTitle(), "OmbaTelvoraXml");
        EXPECT_EQ(box->text(), "Errore generico durante la richiesta XML: \r\n<b>IMEI</b> <img src=\"x\">");
        EXPECT_EQ(box->textFormat(), Qt::PlainText);  // a server's markup is shown, not rendered
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(OverrideCursor(), Qt::ArrowCursor);
        box->button(QMessageBox::Ok)->click();
    });
    omba::app::ShowWarningBox(form.get(), "Errore generico durante la richiesta XML: \r\n<b>IMEI</b> <img src=\"x\">");
    EXPECT_TRUE(seen);
    EXPECT_EQ(OverrideCursor(), Qt::WaitCursor);  // the busy pointer again once it is dismissed
    QGuiApplication::restoreOverrideCursor();
}

TEST_F(Window, ExitAndClosingEndTheEventLoop) {
    for (const bool byButton : {true, false}) {
        const auto form = ShowWindow();
        QTimer::singleShot(0, form.get(), [&] { byButton ? form->cmdEsci->click() : (void)form->close(); });
        QTimer safetyNet;  // ends a loop that would not end by itself; not a result
        safetyNet.setSingleShot(true);
        QObject::connect(&safetyNet, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        safetyNet.start(5000);
        EXPECT_EQ(QApplication::exec(), 0) << (byButton ? "cmdEsci" : "close");
        EXPECT_FALSE(form->isVisible());
    }
}

}  // namespace
