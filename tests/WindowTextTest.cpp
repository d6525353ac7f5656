// The window's texts at the screen's logical DPI and whatever the desktop's font: every entry box
// holds its usual contents whole and every caption fits its label or button. Each run takes the
// DPI it is started with (QT_FONT_DPI, with high-DPI scaling off: see tests/CMakeLists.txt).

#include "frmTelvoraXml.h"
#include "support/AskedDpi.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using omba::app::frmTelvoraXml;
using omba::test::AskedDpi;

// The desktop's font while one case runs.
class DesktopFont {
public:
    explicit DesktopFont(const QFont& font) : saved_(QApplication::font()) { QApplication::setFont(font); }
    ~DesktopFont() { QApplication::setFont(saved_); }
    DesktopFont(const DesktopFont&) = delete;
    DesktopFont& operator=(const DesktopFont&) = delete;

private:
    QFont saved_;
};

// A QLineEdit's frame as the style is asked to lay it out, filled as QLineEdit fills it.
QStyleOptionFrame FrameOption(const QLineEdit& box) {
    QStyleOptionFrame option;
    option.initFrom(&box);
    option.rect = box.contentsRect();
    option.lineWidth = box.hasFrame() ? box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    return option;
}

// What the box shows of `text`: the text itself, or one password character for each of its.
QString Shown(const QLineEdit& box, const QString& text) {
    if (box.echoMode() != QLineEdit::Password) return text;
    const QStyleOptionFrame option = FrameOption(box);
    const QChar mask(box.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, &box));
    return QString(text.size(), mask);
}

// The box holds `text` whole: its advance and height fit the style's contents rectangle less the
// text margins, and with the cursor at its end the box shows exactly what it shows with the cursor
// at its start (it has not scrolled).
void ExpectHolds(QLineEdit& box, const QString& text) {
    SCOPED_TRACE(box.objectName().toStdString() + " holding \"" + text.toStdString() + "\"");
    box.setText(text);
    const QStyleOptionFrame option = FrameOption(box);
    const QRect contents = box.style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, &box)
                               .marginsRemoved(box.textMargins());
    const QFontMetrics metrics = box.fontMetrics();
    EXPECT_LE(metrics.horizontalAdvance(Shown(box, text)), contents.width());
    EXPECT_LE(metrics.height(), contents.height());

    box.setCursorPosition(0);
    const QImage atStart = box.grab().toImage();
    box.setCursorPosition(static_cast<int>(text.size()));
    const QImage atEnd = box.grab().toImage();
    EXPECT_TRUE(atStart == atEnd) << "the box scrolled to show its end";
    box.setCursorPosition(0);
}

// A caption, its mnemonic's ampersand taken out, fits the room it has.
void ExpectFits(const QWidget& control, const QString& caption, const QRect& room) {
    SCOPED_TRACE(control.objectName().toStdString() + " captioned \"" + caption.toStdString() + "\"");
    const QSize needed = control.fontMetrics().size(Qt::TextShowMnemonic, caption);
    EXPECT_LE(needed.width(), room.width());
    EXPECT_LE(needed.height(), room.height());
}

QRect ButtonContents(const QPushButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.features = QStyleOptionButton::None;
    return button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
}

struct ContentsCase {
    const char* box;
    const char* text;  // what the box usually holds
};

constexpr ContentsCase kUsualContents[] = {
    {"txtImei", "351266000398976"},  // an IMEI's 15 digits
    {"txtCompany", "OMBA"},
    {"txtUser", "guest"},
    {"txtPassword", "segreta-1234"},
};

constexpr const char* kDesktopFamilies[] = {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"};
constexpr int kDesktopPointSizes[] = {8, 10, 12};  // the form's size and two larger
constexpr qreal kFormPointSize = 8;  // the size the form was drawn for

TEST(WindowTexts, EveryBoxHoldsItsContentsAndEveryCaptionFitsAtTheScreensDpiInTheDesktopsFamily) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInch(), AskedDpi());
    std::map<std::string, qreal> pointSizeOfFamily;
    for (const char* family : kDesktopFamilies) {
        for (const int desktopSize : kDesktopPointSizes) {
            SCOPED_TRACE("the desktop's font " + std::string(family) + " " + std::to_string(desktopSize) + " pt at " +
                         std::to_string(AskedDpi()) + " DPI");
            const DesktopFont desktop(QFont(QString::fromLatin1(family), desktopSize));
            frmTelvoraXml form(omba::Settings{});
            ASSERT_EQ(form.logicalDpiX(), AskedDpi());
            ASSERT_EQ(form.logicalDpiY(), AskedDpi());

            // The desktop's family, at the form's size (less, should the family be too wide for
            // the boxes there), whatever size the desktop asks for.
            const QFont shown = form.txtImei->font();
            EXPECT_EQ(QFontInfo(shown).family().toStdString(), family);
            EXPECT_LE(shown.pointSizeF(), kFormPointSize);
            EXPECT_GE(shown.pointSizeF(), kFormPointSize - 1);
            const auto [known, added] = pointSizeOfFamily.emplace(family, shown.pointSizeF());
            if (!added) {
                EXPECT_EQ(shown.pointSizeF(), known->second) << "the desktop's size changed the window's";
            }
            for (QWidget* control : form.findChildren<QWidget*>()) {
                EXPECT_EQ(control->font(), shown) << control->objectName().toStdString();
            }

            for (const ContentsCase& c : kUsualContents) {
                auto* box = form.findChild<QLineEdit*>(QLatin1String(c.box));
                ASSERT_NE(box, nullptr) << c.box;
                ExpectHolds(*box, QString::fromLatin1(c.text));
            }
            for (const QLabel* label : form.findChildren<QLabel*>()) {
                ExpectFits(*label, label->text(), label->contentsRect());
            }
            for (const QPushButton* button : form.findChildren<QPushButton*>()) {
                ExpectFits(*button, button->text(), ButtonContents(*button));
            }
        }
    }
}

}  // namespace
