/*
 * Checks how a TForm places, colours and ends its window, using a small form with one label. The
 * placing rule is first tried as a plain function on computed screen areas, then on a shown window
 * against the real screen, where the same function supplies the expected place. Checks of frames
 * and pixels wait until the window is exposed, since neither is settled before that.
 */
#include "common/modal.h"
#include "common/testmain.h"
#include "common/widgets.h"
#include "platform/tform.h"

#include <QLabel>
#include <QScreen>
#include <QTest>

using testing::ModalWatch;

namespace {

// The tests rely on its outer rectangle of 100, 120, 300 by 200, and on the label staying in the
// top left corner, so that the opposite corner shows the bare background.
class PlainForm : public TForm
{
    Q_OBJECT
public:
    PlainForm()
    {
        // Set before the label is made, because the label takes the central widget as its parent
        // and is deleted with it.
        setCentralWidget(new QWidget(this));
        label = new QLabel(QStringLiteral("Подпись"), centralWidget());
        label->move(8, 8);
        // No layout sizes the label, so it takes its size from its text here; the colour test
        // searches exactly that rectangle.
        label->adjustSize();
        setBounds(QRect(100, 120, 300, 200));
    }
    QLabel *label;
};

// The available area of a screen of physical size at a scale factor, in the logical pixels Qt
// places windows in, less a panel along its bottom edge.
QRect area(QPoint origin, QSize physical, qreal scale, int bottomPanel = 0)
{
    // The panel is given in logical pixels and taken off after scaling: 1920x1080 at 2 with a
    // panel of 24 leaves 960 by 540 - 24 = 516.
    return QRect(origin, QSize(qRound(physical.width() / scale), qRound(physical.height() / scale) - bottomPanel));
}

// The editor window's designed place and size.
const QRect Designed(194, 128, 508, 486);

}

class TestForm : public QObject
{
    Q_OBJECT

private slots:
    void boundsAreTheOuterGeometry();
    void modalResultEndsTheShowing_data();
    void modalResultEndsTheShowing();
    void systemColourFollowsThePalette();
    void placeOnScreen_data();
    void placeOnScreen();
    void shownWindowLiesOnItsScreen_data();
    void shownWindowLiesOnItsScreen();
};

// Bounds must mean the rectangle with the window frame, whether the form is not yet shown, visible
// or hidden.
void TestForm::boundsAreTheOuterGeometry()
{
    PlainForm form;
    QCOMPARE(form.Bounds(), QRect(100, 120, 300, 200));
    // Left and top have to move the form without resizing it, width and height to resize it
    // without moving it; otherwise the four calls would not add up to the rectangle below.
    form.setLeft(150);
    form.setTop(90);
    form.setWidth(320);
    form.setHeight(240);
    QCOMPARE(form.Bounds(), QRect(150, 90, 320, 240));
    form.show();
    // The window manager adds the frame when the window appears, so frameGeometry means little
    // before that.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.frameGeometry(), QRect(150, 90, 320, 240));
    form.setBounds(QRect(10, 20, 400, 300));
    QCOMPARE(form.frameGeometry(), QRect(10, 20, 400, 300));
    form.hide();
    QCOMPARE(form.Bounds(), QRect(10, 20, 400, 300));
    // Showing again must not mistake the outer size for the inner one, or the window would change
    // by the thickness of its frame with every showing.
    form.show();
    QCOMPARE(form.frameGeometry(), QRect(10, 20, 400, 300));
    form.hide();
}

void TestForm::modalResultEndsTheShowing_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("result");
    QTest::newRow("ModalResult mrOk") << int(mrOk) << int(mrOk);
    QTest::newRow("ModalResult mrYes") << int(mrYes) << int(mrYes);
    // -1 stands for calling Close instead of setting a result.
    QTest::newRow("Close gives mrCancel") << -1 << int(mrCancel);
}

void TestForm::modalResultEndsTheShowing()
{
    QFETCH(int, set);
    QFETCH(int, result);
    PlainForm form;
    // A result left from before must not end the new showing at once; ShowModal has to reset it,
    // which "during" records.
    form.setModalResult(mrNo);
    int during = -1;
    ModalWatch::onNext<PlainForm>([&](PlainForm *f) {
        during = f->ModalResult();
        // Setting mrNone while the form is shown must leave it open; only another value ends the
        // showing.
        f->setModalResult(mrNone);
        QVERIFY(f->isVisible());
        if (set < 0)
            f->Close();
        else
            f->setModalResult(set);
    });
    QCOMPARE(form.ShowModal(), result);
    QCOMPARE(during, int(mrNone));
    QVERIFY(!form.isVisible());
    // ShowModal has to undo the modality it sets, or a later plain show would block the other
    // windows.
    QCOMPARE(form.windowModality(), Qt::NonModal);
}

void TestForm::systemColourFollowsThePalette()
{
    PlainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QWidget *client = form.centralWidget();
    // Three pixels in from the bottom right corner, clear of the edge and of the label at 8, 8.
    const QPoint corner(client->width() - 3, client->height() - 3);
    QCOMPARE(testing::shot(client).pixelColor(corner), client->palette().color(QPalette::Button));

    QPalette p = client->palette();
    // No colour has been set on the form yet, so its background must follow a changed palette.
    p.setColor(QPalette::Button, QColor(0x12, 0x34, 0x56));
    client->setPalette(p);
    QCOMPARE(testing::shot(client).pixelColor(corner), QColor(0x12, 0x34, 0x56));
    // A colour set on the form replaces the one from the palette.
    form.setColor(clYellow);
    QCOMPARE(testing::shot(client).pixelColor(corner), QColor(Qt::yellow));
    // Yellow inside the label's rectangle shows that the label lets the form's background through.
    QVERIFY(testing::countColour(testing::shot(client), form.label->geometry(), Qt::yellow) > 0);
    form.hide();
}

void TestForm::placeOnScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("placed");
    const QPoint o(0, 0);
    const QSize fullHd(1920, 1080);
    QTest::newRow("1920x1080 at 1: designed place kept") << area(o, fullHd, 1) << Designed << Designed;
    // The area is 960x540. The bottom edge would lie at 128 + 486 = 614, so the top moves to 540 -
    // 486 = 54.
    QTest::newRow("1920x1080 at 2: moved up, size kept")
        << area(o, fullHd, 2) << Designed << QRect(194, 54, 508, 486);
    // The panel leaves 516, and 516 - 486 = 30.
    QTest::newRow("1920x1080 at 2 with a 24 px panel: clear of the panel")
        << area(o, fullHd, 2, 24) << Designed << QRect(194, 30, 508, 486);
    // 768 / 1.5 = 512, and 512 - 486 = 26. The width rounds to 911, which holds the right edge at
    // 194 + 508 = 702.
    QTest::newRow("1366x768 at 1.5: moved up") << area(o, QSize(1366, 768), 1.5) << Designed << QRect(194, 26, 508, 486);
    // 234 + 486 = 720, so touching the edge does not count as crossing it.
    QTest::newRow("1280x720 at 1: bottom edge exactly on the screen's kept")
        << area(o, QSize(1280, 720), 1) << QRect(194, 234, 508, 486) << QRect(194, 234, 508, 486);
    QTest::newRow("past the right edge: moved left only")
        << area(o, QSize(1280, 1024), 1) << QRect(1000, 100, 508, 486) << QRect(772, 100, 508, 486);
    QTest::newRow("above and left of the screen: moved to its corner")
        << area(o, QSize(1280, 1024), 1) << QRect(-40, -10, 300, 200) << QRect(0, 0, 300, 200);
    // The screen spans 1920 to 3200 across, which gives 3200 - 400 = 2800 and 1024 - 300 = 724.
    QTest::newRow("second screen to the right: onto that screen")
        << area(QPoint(1920, 0), QSize(1280, 1024), 1) << QRect(3000, 900, 400, 300) << QRect(2800, 724, 400, 300);
    // The area of 400x300 is too small both ways. The size is kept, and the top left corner wins
    // over the far edges.
    QTest::newRow("larger than the screen: top-left corner on it")
        << area(o, QSize(800, 600), 2) << Designed << QRect(0, 0, 508, 486);
    // In an area of 500x800 only the width of 508 is too large; 128 + 486 = 614 still fits.
    QTest::newRow("wider only: left edge on it, height place kept")
        << area(o, QSize(1000, 1600), 2) << Designed << QRect(0, 128, 508, 486);
}

void TestForm::placeOnScreen()
{
    QFETCH(QRect, available);
    QFETCH(QRect, frame);
    QFETCH(QRect, placed);
    // The test method has the same name and hides the free function, hence the leading colons.
    QCOMPARE(::placeOnScreen(frame, available), placed);
}

void TestForm::shownWindowLiesOnItsScreen_data()
{
    QTest::addColumn<bool>("beyondTheCorner");
    QTest::newRow("the editor window's design") << false;
    QTest::newRow("designed past the screen's far corner") << true;
}

void TestForm::shownWindowLiesOnItsScreen()
{
    QFETCH(bool, beyondTheCorner);
    PlainForm form;
    const QRect available = form.screen()->availableGeometry();
    // bottomRight is the last pixel inside the area, so a window of 300x200 starting 100 before it
    // reaches 199 pixels past the right edge and 99 past the bottom.
    const QRect designed = beyondTheCorner ? QRect(available.bottomRight() - QPoint(100, 100), QSize(300, 200)) : Designed;
    // Compares sizes only, by putting the window at the area's corner; a window larger than the
    // screen could not pass the check of containment.
    if (!available.contains(QRect(available.topLeft(), designed.size())))
        QSKIP("the screen is smaller than the window");
    form.setBounds(designed);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.frameGeometry().size(), designed.size());
    QVERIFY2(available.contains(form.frameGeometry()),
             qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                            .arg(form.Left()).arg(form.Top()).arg(form.Width()).arg(form.Height())
                            .arg(available.width()).arg(available.height())));
    // A place that fits must be kept to the pixel. The editor window's design may need moving on a
    // small screen, so either branch can apply to it.
    if (available.contains(designed))
        QCOMPARE(form.Bounds(), designed);
    else
        QCOMPARE(form.Bounds(), ::placeOnScreen(designed, available));
    form.hide();
}

LISTRON_TEST_MAIN(TestForm)
#include "tst_form.moc"
