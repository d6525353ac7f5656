/*
 * Centres a window together with the frame the window manager will put around it. Under X11 the
 * frame sizes come from the _NET_FRAME_EXTENTS property, which the window manager sets on request:
 * AskForFrameMargins sends that request early, and CentreOnPrimaryScreen reads the answer through
 * ExpectedFrameMargins, which asks again and polls briefly if nothing is there yet. On other
 * platforms, or when no answer comes, the margins are zero and the client area alone is centred.
 */
#include "WindowPlacement.h"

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
#include <optional>

namespace omba::app {
namespace {

constexpr int kFrameExtentsWaitMilliseconds = 300;

// xcb replies are allocated with malloc and belong to the caller, so they are released with free,
// not delete.
struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Creates the atom if the name is not yet known to the server (only_if_exists is 0), so
// XCB_ATOM_NONE means the request failed.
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
    // The request counts 32-bit units but the value's length is in bytes: 4 extents need 16. A
    // property that is not set replies with format 0 and fails here too.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < static_cast<int>(count * 4)) {
        return false;
    }
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    std::copy(values, values + count, out);
    return true;
}

bool WindowManagerSupports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t feature) {
    const xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED");
    // Reads at most 4096 atoms; a feature listed beyond that counts as not supported.
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr));
    if (!reply || reply->format != 32) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int n = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + n, feature) != atoms + n;
}

struct X11Window {
    xcb_connection_t* connection = nullptr;
    xcb_window_t id = XCB_WINDOW_NONE;
    xcb_window_t root = XCB_WINDOW_NONE;
};

std::optional<X11Window> NativeX11Window(QWidget* window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return std::nullopt;
    X11Window native;
    native.connection = x11->connection();
    native.id = static_cast<xcb_window_t>(window->winId());  // creates the native window
    native.root = xcb_setup_roots_iterator(xcb_get_setup(native.connection)).data->root;
    return native;
}

// Sends _NET_REQUEST_FRAME_EXTENTS; false when the window manager does not take it.
bool RequestFrameExtents(const X11Window& window) {
    const xcb_atom_t request = Atom(window.connection, "_NET_REQUEST_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || !WindowManagerSupports(window.connection, window.root, request)) return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window.id;
    message.type = request;
    // Sent to the root window with both substructure masks, because that is where the window
    // manager listens for such messages.
    xcb_send_event(window.connection, 0, window.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // Without the flush the message could sit in xcb's output buffer, and asking early would gain
    // nothing.
    xcb_flush(window.connection);
    return true;
}

QMargins X11FrameExtents(QWidget* widget, const X11Window& window) {
    const xcb_atom_t extents = Atom(window.connection, "_NET_FRAME_EXTENTS");
    if (extents == XCB_ATOM_NONE) return {};
    uint32_t ltrb[4] = {};
    // The answer to an early request may be there already.
    if (!ReadCardinals(window.connection, window.id, extents, 4, ltrb)) {
        if (!RequestFrameExtents(window)) return {};
        QElapsedTimer waited;
        waited.start();
        // Each turn is a round trip to the X server plus a 1 ms sleep; no Qt events run meanwhile.
        while (!ReadCardinals(window.connection, window.id, extents, 4, ltrb)) {
            if (waited.elapsed() >= kFrameExtentsWaitMilliseconds) return {};
            QThread::msleep(1);
        }
    }
    // The property is in device pixels; the layout is in device-independent ones.
    const qreal ratio = widget->devicePixelRatioF();
    // The property's order is left, right, top, bottom, but QMargins takes left, top, right,
    // bottom, hence the indices 0, 2, 1, 3. At a ratio of 2, a top extent of 74 becomes 37.
    return QMargins(qRound(ltrb[0] / ratio), qRound(ltrb[2] / ratio), qRound(ltrb[1] / ratio), qRound(ltrb[3] / ratio));
}

}  // namespace

void AskForFrameMargins(QWidget* window) {
    if (const auto native = NativeX11Window(window)) RequestFrameExtents(*native);
}

QMargins ExpectedFrameMargins(QWidget* window) {
    if (const auto native = NativeX11Window(window)) return X11FrameExtents(window, *native);
    return {};
}

void CentreOnPrimaryScreen(QWidget* window) {
    const QMargins frame = ExpectedFrameMargins(window);
    const QSize client = window->size();
    const QSize outer = client.grownBy(frame);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Halves are taken in floating point and rounded to the nearest pixel the toolkit can place.
    const int left = screen.x() + static_cast<int>(std::lround((screen.width() - outer.width()) / 2.0));
    // For a screen 1080 high and an outer height of 457, half the difference is 311.5, which
    // becomes 312; lround takes halves away from zero, so -311.5 would give -312.
    const int top = screen.y() + static_cast<int>(std::lround((screen.height() - outer.height()) / 2.0));
    // Placing the client area (not the frame) tells the window manager the exact spot to keep.
    window->setGeometry(QRect(QPoint(left + frame.left(), top + frame.top()), client));
}

}  // namespace omba::app
