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

/// Fails the running test when a modal window is still up or any top-level window still shows,
/// so that one test's leftovers can't take the next one's input.
void verifyNoWindowLeft();

} // namespace testing
