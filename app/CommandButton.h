#pragma once

#include <QPushButton>

namespace omba::app {

// A push button that the keyboard presses while it has the focus: Space, as every button, and
// also Enter and keypad Enter. It is never a default button, so Enter elsewhere presses nothing.
class CommandButton : public QPushButton {
public:
    CommandButton(const QString& caption, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace omba::app
