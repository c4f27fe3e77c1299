#pragma once

#include <QMargins>
#include <QRect>

#include <optional>

class QWidget;

// The window manager's frame around a top-level window: the widths of its left, top, right and
// bottom edges. Nothing while the window is not framed yet or when nothing frames it.
//
// On X11 it is what the window manager announces (_NET_FRAME_EXTENTS), not Qt's frameGeometry():
// Qt works the frame out once, and if that happens while the window manager is still building
// the frame (a busy machine), Qt keeps a frame of one pixel until the window next moves or
// changes size. Other platforms are asked through Qt.
std::optional<QMargins> WindowFrameExtents(const QWidget *window);

// The window with its frame: its geometry grown by the frame's edges, or the geometry alone
// while the frame is not known.
QRect OuterGeometry(const QWidget *window);

// Whether a program may place its own windows on the screen. A Wayland client cannot: the
// compositor places each window.
bool CanPlaceWindows();
