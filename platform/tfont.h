#pragma once

// A font as the windows describe it: face, height in pixels (negative: the character height
// without internal leading, so -11 is 8 points at 96 dpi), charset, colour, style and pitch.

#include "platform/tcolor.h"

#include <QFont>
#include <QString>

enum class TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
enum class TFontPitch { fpDefault, fpVariable, fpFixed };

inline constexpr int DEFAULT_CHARSET = 1;
inline constexpr int ANSI_CHARSET = 0;
inline constexpr int RUSSIAN_CHARSET = 204;

struct TFont
{
    QString Name = QStringLiteral("MS Sans Serif");
    int Height = -11;
    int Charset = DEFAULT_CHARSET;
    TColor Color = clWindowText;
    unsigned Style = 0; ///< a set of TFontStyle bits
    TFontPitch Pitch = TFontPitch::fpDefault;

    bool hasStyle(TFontStyle s) const { return Style & unsigned(s); }
    void setStyle(TFontStyle s, bool on) { Style = on ? (Style | unsigned(s)) : (Style & ~unsigned(s)); }

    /// Size in points at the reference 96 dpi, rounded as the platform rounds it.
    int Size() const;
    void setSize(int points);

    /// The Qt font for this description: the face when the system has it, the system's sans font
    /// when not; point size Size(); weight, italic, underline, strike-out and pitch from the style.
    QFont toQFont() const;

    bool operator==(const TFont &) const = default;
};
