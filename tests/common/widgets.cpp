/*
 * Judges widgets by the pixels they render and by Qt's list of top-level windows.
 */
#include "common/widgets.h"

#include <QApplication>
#include <QTest>

namespace testing {

QImage shot(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int countColour(const QImage &image, const QRect &rect, const QColor &colour)
{
    // Clipping keeps pixel() inside the image. A rect wholly outside gives an empty r, so neither
    // loop runs and the count is 0.
    const QRect r = rect.intersected(image.rect());
    const QRgb wanted = colour.rgb();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF);
    return n;
}

void verifyNoWindowLeft()
{
    QVERIFY(!QApplication::activeModalWidget());
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        QVERIFY2(!w->isVisible(), qPrintable(QStringLiteral("%1 \"%2\" left open")
                                                 .arg(QLatin1String(w->metaObject()->className()), w->objectName())));
}

} // namespace testing
