#pragma once

#include <QColor>
#include <cstdint>

// A colour as the settings store it: 0x00BBGGRR (red in the low byte). Negative values name
// system colours (0xFF0000nn, nn the system colour index), which map onto palette roles.
using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000Fu);
inline constexpr TColor clWindow = static_cast<TColor>(0xFF000005u);
inline constexpr TColor clWindowText = static_cast<TColor>(0xFF000008u);

QColor ToQColor(TColor color);
// A plain RGB value (alpha dropped); never a system colour.
TColor FromQColor(const QColor &color);
