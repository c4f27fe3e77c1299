/*
 * Finds the widths of a window's frame in one of two ways, chosen by Qt's platform name. Under xcb
 * it reads a property of the window over Qt's own X11 connection, waiting for the reply; elsewhere
 * it compares Qt's two rectangles. A missing or malformed answer gives nullopt.
 */
#include "platform/desktop/windowframe.h"

#include <QGuiApplication>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace {

xcb_atom_t FrameExtentsAtom(xcb_connection_t *connection)
{
    // The server is asked on the first call only; the result, XCB_ATOM_NONE included, is kept for
    // the process.
    static const xcb_atom_t atom = [connection] {
        static const char name[] = "_NET_FRAME_EXTENTS";
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }();
    return atom;
}

} // namespace

std::optional<QMargins> WindowFrameExtents(const QWidget *window)
{
    if (!window || !window->isWindow())
        return std::nullopt;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        // Elsewhere the platform's own account, when it describes a frame around the window.
        const QRect outer = window->frameGeometry();
        const QRect inner = window->geometry();
        if (outer == inner || !outer.contains(inner))
            return std::nullopt;
        // With outer x 98, width 204 and inner x 100, width 200, left is 100 - 98 = 2 and right is
        // 301 - 299 = 2.
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    }
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    // internalWinId() does not create a native window, as winId() would.
    if (!connection || window->internalWinId() == 0)
        return std::nullopt;
    const xcb_atom_t atom = FrameExtentsAtom(connection);
    if (atom == XCB_ATOM_NONE)
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->internalWinId());
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, id, atom, XCB_ATOM_CARDINAL, 0, 4), nullptr),
        &std::free);
    // Four 32-bit values make 16 bytes; a window without the property fails the type test.
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    // left, right, top, bottom
    const auto *edges = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    // QMargins takes left, top, right, bottom, so the middle two swap: 2, 3, 30, 4 becomes
    // QMargins(2, 30, 3, 4).
    return QMargins(static_cast<int>(edges[0]), static_cast<int>(edges[2]), static_cast<int>(edges[1]),
                    static_cast<int>(edges[3]));
}
