/*
 * Colours a panel's background and caption through its palette and reads the colours back. Each
 * setter also stores the exact TColor in a property of the widget; the getters prefer that and
 * turn to the palette only while nothing is stored.
 */
#include "common/u_controls.h"

#include <QPalette>
#include <QVariant>
#include <QWidget>

namespace {

// The TColor itself is kept on the widget: a system colour (negative) cannot be recovered from
// the QColor it was painted with.
constexpr const char *kColorProperty = "grajnikPanelColor";
constexpr const char *kFontColorProperty = "grajnikPanelFontColor";

void SetRole(QWidget *panel, QPalette::ColorRole role, TColor color)
{
    // A changed copy of the current palette keeps the other roles, so background and caption
    // colours do not undo each other.
    QPalette palette = panel->palette();
    palette.setColor(role, ToQColor(color));
    panel->setPalette(palette);
}

TColor StoredColor(const QWidget *panel, const char *name, QPalette::ColorRole role)
{
    const QVariant stored = panel->property(name);
    // A stored 0 is still valid; only a property never set falls through.
    if (stored.isValid())
        return static_cast<TColor>(stored.toInt());
    return FromQColor(panel->palette().color(role));
}

} // namespace

void SetPanelColor(QWidget *panel, TColor color)
{
    panel->setProperty(kColorProperty, QVariant(static_cast<int>(color)));
    // Without this a plain child widget does not paint its own background.
    panel->setAutoFillBackground(true);
    SetRole(panel, QPalette::Window, color);
}

TColor PanelColor(const QWidget *panel)
{
    return StoredColor(panel, kColorProperty, QPalette::Window);
}

void SetPanelFontColor(QWidget *panel, TColor color)
{
    panel->setProperty(kFontColorProperty, QVariant(static_cast<int>(color)));
    SetRole(panel, QPalette::WindowText, color);
}

TColor PanelFontColor(const QWidget *panel)
{
    return StoredColor(panel, kFontColorProperty, QPalette::WindowText);
}
