#pragma once

#include <QMargins>

class QWidget;

namespace omba::app {

// The decorations the window manager will put around a top-level window that has not been shown
// yet: asked for under X11 with _NET_REQUEST_FRAME_EXTENTS and a short bounded wait. Zero margins
// when the window system cannot tell.
QMargins ExpectedFrameMargins(QWidget* window);

// Places the window, frame included, in the middle of the whole primary screen (not its work
// area). A screen smaller than the window gives a negative position.
void CentreOnPrimaryScreen(QWidget* window);

}  // namespace omba::app
