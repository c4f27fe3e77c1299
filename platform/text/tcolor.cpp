/*
 * Converts between stored colour numbers and QColor. The sign chooses the path: a negative number
 * is looked up in the application's current palette, so its result can change with the palette.
 */
#include "platform/text/tcolor.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

QPalette::ColorRole RoleOfSystemColor(unsigned index)
{
    switch (index) {
    case 5:
        return QPalette::Base; // window background
    case 8:
        return QPalette::Text; // window text
    case 13:
        return QPalette::Highlight;
    case 14:
        return QPalette::HighlightedText;
    case 18:
        return QPalette::ButtonText;
    case 15: // button face
    default:
        return QPalette::Button;
    }
}

} // namespace

QColor ToQColor(TColor color)
{
    if (color < 0) {
        // The low byte is the index: 0xFF000005 gives 5, which becomes the Base role.
        const auto index = static_cast<std::uint32_t>(color) & 0xFFu;
        return QGuiApplication::palette().color(QPalette::Active, RoleOfSystemColor(index));
    }
    // For 0x808000 this yields red 0, green 128 and blue 128.
    const auto value = static_cast<std::uint32_t>(color);
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

TColor FromQColor(const QColor &color)
{
    // Colours held in another model, such as HSV, are converted before their channels are packed.
    const QColor rgb = color.toRgb();
    return static_cast<TColor>(static_cast<std::uint32_t>(rgb.red()) | (static_cast<std::uint32_t>(rgb.green()) << 8) |
                               (static_cast<std::uint32_t>(rgb.blue()) << 16));
}
