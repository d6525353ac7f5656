#include "FormFont.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>

namespace omba::app {
namespace {

// Inside the style's contents rectangle a QLineEdit keeps this many pixels clear on either side of
// its text, and one more pixel for the cursor after the last character (qlineedit.cpp).
constexpr int kLineEditInnerMargin = 2;
constexpr int kCursorRoom = 1;

// The frame that a QLineEdit asks its style to lay out, filled as the box itself fills it.
QStyleOptionFrame FrameOption(const QLineEdit& box) {
    QStyleOptionFrame option;
    option.initFrom(&box);
    option.rect = box.contentsRect();
    option.lineWidth = box.hasFrame() ? box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (box.isReadOnly()) option.state |= QStyle::State_ReadOnly;
    option.features = QStyleOptionFrame::None;
    return option;
}

bool Holds(const QFontMetrics& metrics, const QString& caption, const QRect& room) {
    const QSize needed = metrics.size(Qt::TextShowMnemonic, caption);
    return needed.width() <= room.width() && needed.height() <= room.height();
}

}  // namespace

bool HoldsWhole(const QLineEdit& box, const QString& text) {
    const QStyleOptionFrame option = FrameOption(box);
    const QRect contents =
        box.style()->subElementRect(QStyle::SE_LineEditContents, &option, &box).marginsRemoved(box.textMargins());
    QString shown = text;
    if (box.echoMode() == QLineEdit::Password) {
        shown.fill(QChar(box.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, &box)));
    }
    const QFontMetrics metrics = box.fontMetrics();
    return metrics.horizontalAdvance(shown) + kCursorRoom <= contents.width() - 2 * kLineEditInnerMargin &&
           metrics.height() <= contents.height();
}

bool HoldsCaption(const QLabel& label) {
    return Holds(label.fontMetrics(), label.text(), label.contentsRect());
}

bool HoldsCaption(const QPushButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.features = QStyleOptionButton::None;
    return Holds(button.fontMetrics(), button.text(),
                 button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button));
}

}  // namespace omba::app
