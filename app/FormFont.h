#pragma once

// The window's texts: the desktop's font family at the size the form was drawn for, so that they
// keep to the boxes and captions laid out in twips at any DPI, whatever size the desktop's font is.

class QLabel;
class QLineEdit;
class QPushButton;
class QString;

namespace omba::app {

// The form's font size, in points.
inline constexpr double kFormPointSize = 8;
// A family wider than the one the form was drawn for is taken smaller by this step until every
// box holds its usual contents, and never below the smallest size.
inline constexpr double kFormPointStep = 0.25;
inline constexpr double kSmallestFormPointSize = 6;

// Whether the box, in its font and at its size, would show `text` whole, without scrolling;
// for a password box, as many password characters.
[[nodiscard]] bool HoldsWhole(const QLineEdit& box, const QString& text);

// Whether the caption, its mnemonic's '&' aside, fits the label or the button.
[[nodiscard]] bool HoldsCaption(const QLabel& label);
[[nodiscard]] bool HoldsCaption(const QPushButton& button);

}  // namespace omba::app
