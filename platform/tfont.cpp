#include "platform/tfont.h"

#include <cmath>

namespace {
constexpr int ReferenceDpi = 96;
}

int TFont::Size() const
{
    return int(std::lround(-Height * 72.0 / ReferenceDpi));
}

void TFont::setSize(int points)
{
    Height = -int(std::lround(points * double(ReferenceDpi) / 72.0));
}

QFont TFont::toQFont() const
{
    QFont f(Name);
    // "MS Sans Serif" is rarely installed outside Windows; the hint makes fontconfig fall back to
    // the system's sans face rather than whatever comes first.
    f.setStyleHint(Pitch == TFontPitch::fpFixed ? QFont::TypeWriter : QFont::SansSerif);
    f.setPointSize(Size() > 0 ? Size() : 8);
    f.setBold(hasStyle(TFontStyle::fsBold));
    f.setItalic(hasStyle(TFontStyle::fsItalic));
    f.setUnderline(hasStyle(TFontStyle::fsUnderline));
    f.setStrikeOut(hasStyle(TFontStyle::fsStrikeOut));
    if (Pitch == TFontPitch::fpFixed)
        f.setFixedPitch(true);
    return f;
}
