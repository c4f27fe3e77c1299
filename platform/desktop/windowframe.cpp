/*
 * Grows a window's geometry by its frame and tells from Qt's platform name whether windows can be
 * placed.
 */
#include "platform/desktop/windowframe.h"

#include <QGuiApplication>
#include <QWidget>

QRect OuterGeometry(const QWidget *window)
{
    const QRect inner = window->geometry();
    const std::optional<QMargins> frame = WindowFrameExtents(window);
    return frame ? inner.marginsAdded(*frame) : inner;
}

bool CanPlaceWindows()
{
    // The prefix also covers "wayland-egl".
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
