#pragma once

// Colours as the windows describe them: an explicit colour is 0x00BBGGRR (red in the lowest
// byte); a value with the top bit set names a system colour, resolved from the palette whenever
// it is painted.

#include <QColor>
#include <QPalette>
#include <cstdint>

using TColor = std::int32_t;

inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBlack = 0x000000;

inline constexpr TColor clSystemColor = TColor(0x80000000);
inline constexpr TColor clBtnFace = clSystemColor | 0x0F;
inline constexpr TColor clWindow = clSystemColor | 0x05;
inline constexpr TColor clWindowText = clSystemColor | 0x08;

inline constexpr bool isSystemColor(TColor c) { return (c & clSystemColor) != 0; }

/// The palette role a system colour stands for; QPalette::NoRole for an explicit colour or an
/// unknown system colour.
QPalette::ColorRole paletteRole(TColor c);

/// The colour to paint: explicit colours as they are, system colours from palette.
QColor toQColor(TColor c, const QPalette &palette);
/// The colour to paint, system colours from the application's current palette.
QColor toQColor(TColor c);

/// An explicit TColor for a QColor (alpha dropped).
TColor fromQColor(const QColor &c);
