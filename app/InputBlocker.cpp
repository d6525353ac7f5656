/*
 * Runs one pass over the pending events with a temporary filter on the application object, which
 * sees main-thread events before their receivers do, swallows input and close requests and lets
 * paints, timers and the rest through.
 */
#include "InputBlocker.h"

#include <QCoreApplication>
#include <QEvent>

namespace omba::app {

bool InputBlocker::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::InputMethod:
        case QEvent::Drop:
        case QEvent::Close:
            // A close event starts out accepted, and an accepted one lets the window close even
            // when a filter has swallowed it, so it must be ignored explicitly.
            event->ignore();
            return true;
        default:
            return QObject::eventFilter(watched, event);
    }
}

void InputBlocker::ProcessEventsDroppingInput() {
    InputBlocker blocker;
    QCoreApplication::instance()->installEventFilter(&blocker);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::instance()->removeEventFilter(&blocker);
}

}  // namespace omba::app
