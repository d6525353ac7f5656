#pragma once

#include <QMargins>

class QWidget;

namespace omba::app {

// Asks the window manager, under X11, for the decorations it will put around a top-level window
// that has not been shown yet (_NET_REQUEST_FRAME_EXTENTS), without waiting for the answer.
// Asked early, while the window is being built, the answer is there by the time it is placed.
// Creates the native window.
void AskForFrameMargins(QWidget* window);

// Those decorations: the answer to an earlier AskForFrameMargins, or else asked for now with a
// short bounded wait. Zero margins when the window system cannot tell.
QMargins ExpectedFrameMargins(QWidget* window);

// Places the window, frame included, in the middle of the whole primary screen (not its work
// area). A screen smaller than the window gives a negative position.
void CentreOnPrimaryScreen(QWidget* window);

}  // namespace omba::app
