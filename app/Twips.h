#pragma once

// The window's layout is drawn in twips, 1/1440 inch, and shown at the logical DPI of the screen
// the window is on: 15 twips make a pixel at 96 DPI, 10 at 144.

#include <QRect>

namespace omba::app {

inline constexpr int kTwipsPerInch = 1440;

// A distance in twips (from the window's corner, or a size) in pixels at `dpi`, to the nearest
// pixel, a half rounded up.
constexpr int TwipsToPixels(int twips, int dpi) {
    return (twips * dpi + kTwipsPerInch / 2) / kTwipsPerInch;
}

// A control's place in pixels. Its edges are rounded, not its size, so that controls that meet in
// twips meet on the screen.
constexpr QRect TwipsRect(int left, int top, int width, int height, int dpiX, int dpiY) {
    const int x = TwipsToPixels(left, dpiX);
    const int y = TwipsToPixels(top, dpiY);
    return QRect(x, y, TwipsToPixels(left + width, dpiX) - x, TwipsToPixels(top + height, dpiY) - y);
}

}  // namespace omba::app
