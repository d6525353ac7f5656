#include "app/WindowPlacement.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <memory>

namespace omba::app {
namespace {

constexpr int kFrameExtentsWaitMilliseconds = 300;

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name),
                              nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The first `count` CARDINALs of a window property, or nothing.
bool ReadCardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, uint32_t count,
                   uint32_t* out) {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, count), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < static_cast<int>(count * 4)) {
        return false;
    }
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    std::copy(values, values + count, out);
    return true;
}

bool WindowManagerSupports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t feature) {
    const xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED");
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr));
    if (!reply || reply->format != 32) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int n = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + n, feature) != atoms + n;
}

QMargins X11FrameExtents(QWidget* window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return {};
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t id = static_cast<xcb_window_t>(window->winId());  // creates the native window
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE ||
        !WindowManagerSupports(connection, screen->root, request)) {
        return {};
    }

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);

    QElapsedTimer waited;
    waited.start();
    uint32_t ltrb[4] = {};
    while (!ReadCardinals(connection, id, extents, 4, ltrb)) {
        if (waited.elapsed() >= kFrameExtentsWaitMilliseconds) return {};
        QThread::msleep(5);
    }
    // The property is in device pixels; the layout is in device-independent ones.
    const qreal ratio = window->devicePixelRatioF();
    return QMargins(qRound(ltrb[0] / ratio), qRound(ltrb[2] / ratio), qRound(ltrb[1] / ratio), qRound(ltrb[3] / ratio));
}

}  // namespace

QMargins ExpectedFrameMargins(QWidget* window) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) return X11FrameExtents(window);
    return {};
}

void CentreOnPrimaryScreen(QWidget* window) {
    const QMargins frame = ExpectedFrameMargins(window);
    const QSize client = window->size();
    const QSize outer = client.grownBy(frame);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Halves are taken in floating point and rounded to the nearest pixel the toolkit can place.
    const int left = screen.x() + static_cast<int>(std::lround((screen.width() - outer.width()) / 2.0));
    const int top = screen.y() + static_cast<int>(std::lround((screen.height() - outer.height()) / 2.0));
    // Placing the client area (not the frame) tells the window manager the exact spot to keep.
    window->setGeometry(QRect(QPoint(left + frame.left(), top + frame.top()), client));
}

}  // namespace omba::app
