/*
 * Converts between TColor and QColor, resolving system colours through a palette at each call.
 */
#include "platform/tcolor.h"

#include <QGuiApplication>

QPalette::ColorRole paletteRole(TColor c)
{
    switch (c) {
    case clBtnFace: return QPalette::Button;
    case clWindow: return QPalette::Base;
    case clWindowText: return QPalette::WindowText;
    default: return QPalette::NoRole;
    }
}

QColor toQColor(TColor c, const QPalette &palette)
{
    if (isSystemColor(c)) {
        const QPalette::ColorRole role = paletteRole(c);
        // A system colour without a role is painted black rather than left invalid.
        return role == QPalette::NoRole ? QColor(Qt::black) : palette.color(QPalette::Active, role);
    }
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QColor toQColor(TColor c)
{
    return toQColor(c, QGuiApplication::palette());
}

TColor fromQColor(const QColor &c)
{
    const QColor rgb = c.toRgb();
    // The top bit stays clear, so the result is never a system colour.
    return TColor(rgb.red() | (rgb.green() << 8) | (rgb.blue() << 16));
}
