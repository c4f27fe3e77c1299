// On Windows the platform plugin reports the frame around a window itself.

#include "platform/desktop/windowframe.h"

#include <QWidget>

std::optional<QMargins> WindowFrameExtents(const QWidget *window)
{
    if (!window || !window->isWindow())
        return std::nullopt;
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    if (outer == inner || !outer.contains(inner))
        return std::nullopt;
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}
