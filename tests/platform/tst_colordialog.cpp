/*
 * Runs TColorDialog::Execute() against the real QColorDialog and checks what is left after a use:
 * the object's Color, its CustomColors, and Qt's own custom colours, which the whole process
 * shares. Execute() returns only when the dialog has been answered, so each use arms a ModalWatch
 * first; its action picks colours or reads what is offered, then confirms or cancels. TColor has
 * red in its lowest byte, so its hexadecimal values read in the reverse order of QColor's
 * arguments.
 */
#include "common/modal.h"
#include "common/testrun.h"
#include "platform/tcolordialog.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

using testing::ModalWatch;

namespace {

void confirm(QColorDialog *dialog)
{
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
}

void cancel(QColorDialog *dialog)
{
    QTest::keyClick(dialog, Qt::Key_Escape);
}

// The dialog's own button that copies the current colour into the next custom colour.
void addToCustomColors(QColorDialog *dialog)
{
    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    for (QPushButton *b : buttons) {
        // Found by its label, so this works only while the dialog's texts are English.
        if (b->text().contains(QLatin1String("Custom"))) {
            b->click();
            return;
        }
    }
    // QFAIL returns from this helper alone; the calling action goes on and still closes the
    // dialog.
    QFAIL("no button adds to the custom colours");
}

} // namespace

class TestColorDialog : public QObject
{
    Q_OBJECT
private slots:
    void firstUseOpensWithBlack();
    void confirmedColourIsExplicitAndReopens_data();
    void confirmedColourIsExplicitAndReopens();
    void cancelChangesNothing();
    void customColoursKeepOnlyConfirmedUses();
    void qtCustomColoursAreLeftAsTheyWere_data();
    void qtCustomColoursAreLeftAsTheyWere();
};

void TestColorDialog::firstUseOpensWithBlack()
{
    TColorDialog d(nullptr);
    QCOMPARE(d.Color, clBlack);
    for (TColor c : d.CustomColors)
        QCOMPARE(c, clWhite);

    QColor shown;
    // Starts as true so that the check at the end fails if the action never ran. The helpers above
    // need a dialog that is not native, with Qt widgets to find and click.
    bool native = true;
    ModalWatch::onNext<QColorDialog>([&](QColorDialog *dialog) {
        shown = dialog->currentColor();
        native = !dialog->testOption(QColorDialog::DontUseNativeDialog);
        cancel(dialog);
    });
    QVERIFY(!d.Execute());
    QCOMPARE(shown, QColor(Qt::black));
    QVERIFY(!native);
}

void TestColorDialog::confirmedColourIsExplicitAndReopens_data()
{
    QTest::addColumn<QColor>("chosen");
    QTest::addColumn<TColor>("expected");
    QTest::newRow("red-in-lowest-byte") << QColor(0xFF, 0, 0) << TColor(0x0000FF);
    QTest::newRow("blue-in-third-byte") << QColor(0, 0, 0xFF) << TColor(0xFF0000);
    // Red 0x12 is the lowest byte, green 0x34 the second and blue 0x56 the third, which gives
    // 0x563412.
    QTest::newRow("mixed") << QColor(0x12, 0x34, 0x56) << TColor(0x563412);
    QTest::newRow("white") << QColor(Qt::white) << clWhite;
}

void TestColorDialog::confirmedColourIsExplicitAndReopens()
{
    QFETCH(QColor, chosen);
    QFETCH(TColor, expected);
    TColorDialog d(nullptr);
    ModalWatch::onNext<QColorDialog>([&](QColorDialog *dialog) {
        dialog->setCurrentColor(chosen);
        confirm(dialog);
    });
    QVERIFY(d.Execute());
    QCOMPARE(d.Color, expected);
    QVERIFY(!isSystemColor(d.Color));

    // The second use of the same object must open with the colour confirmed in the first, and
    // cancelling it must keep that colour.
    QColor shown;
    ModalWatch::onNext<QColorDialog>([&](QColorDialog *dialog) {
        shown = dialog->currentColor();
        cancel(dialog);
    });
    QVERIFY(!d.Execute());
    QCOMPARE(shown, chosen);
    QCOMPARE(d.Color, expected);
}

void TestColorDialog::cancelChangesNothing()
{
    TColorDialog d(nullptr);
    d.Color = 0x336699;
    // One slot that is not white makes a reset to the defaults visible, not only a colour leaking
    // in from the dialog.
    d.CustomColors[3] = clRed;
    const auto customBefore = d.CustomColors;
    ModalWatch::onNext<QColorDialog>([&](QColorDialog *dialog) {
        // Both the current colour and a custom colour are changed, so that cancelling has
        // something of each kind to discard.
        dialog->setCurrentColor(Qt::green);
        addToCustomColors(dialog);
        cancel(dialog);
    });
    QVERIFY(!d.Execute());
    QCOMPARE(d.Color, TColor(0x336699));
    QVERIFY(d.CustomColors == customBefore);
}

void TestColorDialog::customColoursKeepOnlyConfirmedUses()
{
    TColorDialog d(nullptr);
    ModalWatch::onNext<QColorDialog>([&](QColorDialog *dialog) {
        dialog->setCurrentColor(QColor(0x10, 0x20, 0x30));
        addToCustomColors(dialog);
        confirm(dialog);
    });
    QVERIFY(d.Execute());
    QCOMPARE(d.CustomColors[0], TColor(0x302010));

    // This addition must be lost with the cancel, although the one confirmed just before stays.
    ModalWatch::onNext<QColorDialog>([&](QColorDialog *dialog) {
        dialog->setCurrentColor(QColor(0x40, 0x50, 0x60));
        addToCustomColors(dialog);
        cancel(dialog);
    });
    QVERIFY(!d.Execute());

    QList<QColor> offered;
    ModalWatch::onNext<QColorDialog>([&](QColorDialog *dialog) {
        // Read while the dialog is open, as only then do Qt's shared slots hold this object's
        // colours. A leaked addition would show as a changed first slot or as one of the next two
        // not being white.
        for (int i = 0; i < 3; ++i)
            offered << QColorDialog::customColor(i);
        cancel(dialog);
    });
    QVERIFY(!d.Execute());
    QCOMPARE(offered, (QList<QColor>{QColor(0x10, 0x20, 0x30), QColor(Qt::white), QColor(Qt::white)}));
    QCOMPARE(d.CustomColors[0], TColor(0x302010));
    QCOMPARE(d.CustomColors[1], clWhite);
}

void TestColorDialog::qtCustomColoursAreLeftAsTheyWere_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("after-confirm") << true;
    QTest::newRow("after-cancel") << false;
}

void TestColorDialog::qtCustomColoursAreLeftAsTheyWere()
{
    QFETCH(bool, confirmed);
    // The index serves as the red value, so the slots differ, (0, 100, 200), (1, 100, 200) and so
    // on, and a slot that was moved or overwritten is noticed.
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        QColorDialog::setCustomColor(i, QColor(i, 100, 200));
    TColorDialog d(nullptr);
    QColor offered;
    ModalWatch::onNext<QColorDialog>([&](QColorDialog *dialog) {
        offered = QColorDialog::customColor(0);
        // Changes a shared slot during the use, so that there is something to put back whichever
        // way the dialog ends.
        addToCustomColors(dialog);
        confirmed ? confirm(dialog) : cancel(dialog);
    });
    QCOMPARE(d.Execute(), confirmed);
    // White is the object's own default; (0, 100, 200) here would mean that Qt's shared colours
    // had come through.
    QCOMPARE(offered, QColor(Qt::white));
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        QCOMPARE(QColorDialog::customColor(i), QColor(i, 100, 200));
}

LISTRON_TEST_WIDGETS_MAIN(TestColorDialog)
#include "tst_colordialog.moc"
