#pragma once

// The window's layout is drawn in twips, 1/1440 inch: 15 twips make one device-independent pixel.

#include <QRect>

namespace omba::app {

inline constexpr int kTwipsPerPixel = 15;

constexpr int TwipsToPixels(int twips) {
    return twips / kTwipsPerPixel;
}

constexpr QRect TwipsRect(int left, int top, int width, int height) {
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

}  // namespace omba::app
