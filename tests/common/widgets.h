#pragma once

// Small helpers for looking at real widgets in tests.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

namespace testing {

/// What widget shows, as an image of its own size (device pixel ratio 1).
QImage shot(QWidget *widget);

/// How many pixels of image inside rect have exactly colour.
int countColour(const QImage &image, const QRect &rect, const QColor &colour);

} // namespace testing
