/*
 * Checks the window Form2 both on its own and as opened from Form1 through the menu action N11.
 * Each test starts by creating the forms and ends by deleting them and checking that no window is
 * left, so a colour picked in one test or data row does not carry over to the next. The
 * description tests compare names, places and captions with literal values, while the colour tests
 * trigger menu actions and compare images taken before and after. Where the window runs modally, a
 * ModalWatch callback is registered first and N11 triggered second, because control returns to the
 * test only after the callback has dismissed the window.
 */
#include "Unit1.h"
#include "Unit2.h"
#include "common/forms.h"
#include "common/modal.h"
#include "common/testmain.h"
#include "common/widgets.h"
#include "platform/exceptions.h"

#include <QAccessible>
#include <QTest>

using testing::ModalWatch;
using testing::countColour;
using testing::shot;

namespace {

/// Dark enough to be label text in the usual black window-text colour.
int darkPixels(const QImage &image, const QRect &rect)
{
    // QRect::bottom() and right() name the last row and column inside the rectangle, hence the <=
    // in both loops. Each comparison adds 0 or 1 to the count. The rectangle must lie within the
    // image, in the image's own coordinates.
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += qGray(image.pixel(x, y)) < 100;
    return n;
}

}

// QtTest runs the private slots as tests and takes the rows for a test from the slot of the same
// name ending in _data. Helpers such as showMain must stay outside the slots section, or they
// would run as tests themselves.
class TestHelpWindow : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before and cleanup after every test function, and again for each data row.
    void init();
    void cleanup();

    void windowDescription();
    void labels_data();
    void labels();
    void button();
    void colourMenu_data();
    void colourMenu();
    void colourRepaintsClientAndLabelsOnly_data();
    void colourRepaintsClientAndLabelsOnly();
    void helpShowsModally_data();
    void helpShowsModally();
    void colourStaysAcrossShowings();
    void visibleWindowIsNotShownModally();

private:
    void showMain();
};

void TestHelpWindow::init()
{
    testing::createForms();
}

void TestHelpWindow::cleanup()
{
    testing::deleteForms();
    testing::verifyNoWindowLeft();
}

// Leaves Form1 active with the keyboard focus in RichEdit1. Both are waited for, since activation
// and focus arrive through the event loop and keys sent earlier could miss the editor.
void TestHelpWindow::showMain()
{
    Form1->show();
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    Form1->RichEdit1->setFocus();
    QTRY_VERIFY(Form1->RichEdit1->hasFocus());
}

void TestHelpWindow::windowDescription()
{
    QCOMPARE(Form2->objectName(), QStringLiteral("Form2"));
    QCOMPARE(Form2->Caption(), QStringLiteral("Помощь"));
    // The QRect arguments are left, top, width and height, so the window is 366 wide and 252 high.
    QCOMPARE(Form2->Bounds(), QRect(201, 227, 366, 252));
    QCOMPARE(Form2->Color(), clBtnFace);
    QCOMPARE(Form2->Font(), TFont());
    QVERIFY(!Form2->isVisible());
    QCOMPARE(Form2->menuBar(), Form2->MainMenu1);
    QStringList menus;
    for (QAction *a : Form2->MainMenu1->actions())
        menus << a->text();
    QCOMPARE(menus, QStringList{QStringLiteral("Фон")});
    QCOMPARE(Form2->N1->title(), QStringLiteral("Фон"));
}

// The captions are compared character by character, so the double space in Label2 and the trailing
// spaces are part of the expected text. The labels share x = 8 and follow each other 16 pixels
// apart, from y = 8 to y = 120.
void TestHelpWindow::labels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Label1") << "Label1" << QPoint(8, 8) << "ПОМОЩЬ:";
    QTest::newRow("Label2 two spaces, trailing space")
        << "Label2" << QPoint(8, 24) << "Листрон - это простой текстовый редактор,  используемый для ";
    QTest::newRow("Label3") << "Label3" << QPoint(8, 40) << "создания, просмотра и изменения текстовых файлов.";
    QTest::newRow("Label4 guillemets, trailing space")
        << "Label4" << QPoint(8, 56) << "Чтобы создать новый документ - нажмите «Файл» -> выберите ";
    QTest::newRow("Label5") << "Label5" << QPoint(8, 72) << "«Создать» и начинайте печатать.";
    QTest::newRow("Label6 trailing space")
        << "Label6" << QPoint(8, 88) << "Если у вас уже имеется свой документ, и вы хотите изменить, то ";
    QTest::newRow("Label7 space before the stop") << "Label7" << QPoint(8, 104) << "нажмите «Файл» -> выберите «Открыть» .";
    QTest::newRow("Label8") << "Label8" << QPoint(8, 120) << "А чтобы сохранить - «Файл» -> «Сохранить»";
}

void TestHelpWindow::labels()
{
    QFETCH(QString, name);
    QFETCH(QPoint, place);
    QFETCH(QString, caption);
    auto *label = Form2->findChild<QLabel *>(name);
    QVERIFY(label);
    // findChild would also accept a subclass of QLabel; comparing the class name demands QLabel
    // itself.
    QCOMPARE(QString::fromLatin1(label->metaObject()->className()), QStringLiteral("QLabel"));
    QCOMPARE(label->parentWidget(), Form2->centralWidget());
    QCOMPARE(label->pos(), place);
    QCOMPARE(label->text(), caption);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // A label as large as its size hint has room for its whole text, which makes the edge checks
    // below meaningful.
    QCOMPARE(label->size(), label->sizeHint());
    QVERIFY(!label->autoFillBackground());
    QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), caption);

    Form2->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    // right() is the last column inside the label, so it must be strictly less than the width: in
    // a client 366 wide, 365 still fits and 366 does not.
    QVERIFY2(label->geometry().right() < Form2->centralWidget()->width(),
             qPrintable(QStringLiteral("%1 ends at %2, the window at %3")
                            .arg(name).arg(label->geometry().right()).arg(Form2->centralWidget()->width())));
    QVERIFY(label->geometry().bottom() < Form2->Button1->y());
    Form2->hide();
}

void TestHelpWindow::button()
{
    QCOMPARE(Form2->Button1->geometry(), QRect(144, 144, 75, 25));
    QCOMPARE(Form2->Button1->text(), QStringLiteral("OK"));
    QCOMPARE(Form2->Button1->property("OnClick").toString(), QStringLiteral("Button1Click"));
    QCOMPARE(Form2->Button1->parentWidget(), Form2->centralWidget());
}

void TestHelpWindow::colourMenu_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("colour");
    // The colour numbers hold red in the lowest byte and blue in the third: 0x0000FF is red and
    // 0xFF0000 blue, the reverse of the usual RGB notation.
    QTest::newRow("red") << "N2" << "Красный" << int(0x0000FF);
    QTest::newRow("blue") << "N3" << "Синий" << int(0xFF0000);
    QTest::newRow("green is half-intensity") << "N4" << "Зеленый" << int(0x008000);
    QTest::newRow("yellow") << "N5" << "Желтый" << int(0x00FFFF);
    QTest::newRow("white") << "N6" << "Белый" << int(0xFFFFFF);
    QTest::newRow("black") << "N7" << "Черный" << int(0x000000);
}

void TestHelpWindow::colourMenu()
{
    QFETCH(QString, item);
    QFETCH(QString, caption);
    QFETCH(int, colour);
    const QList<QAction *> items = Form2->N1->actions();
    // Turns the item name into its position in the menu: "N2" gives 2 - 2 = 0 and "N7" gives 7 - 2
    // = 5. The check after it keeps at() within the list.
    const int index = item.mid(1).toInt() - 2;
    QVERIFY(index < items.size());
    QAction *action = items.at(index);
    QCOMPARE(action->objectName(), item);
    QCOMPARE(action->text(), caption);
    QVERIFY(action->shortcut().isEmpty());
    QCOMPARE(action->property("OnClick").toString(), item + "Click");
    QCOMPARE(items.size(), 6);

    action->trigger();
    QCOMPARE(Form2->Color(), TColor(colour));
    // Picking the same item again must keep the colour, not toggle it back.
    action->trigger();
    QCOMPARE(Form2->Color(), TColor(colour));
}

void TestHelpWindow::colourRepaintsClientAndLabelsOnly_data()
{
    // Uses the same rows as colourMenu; the caption column is simply not fetched.
    colourMenu_data();
}

void TestHelpWindow::colourRepaintsClientAndLabelsOnly()
{
    QFETCH(QString, item);
    QFETCH(int, colour);
    Form2->show();
    Form2->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form2));
    // The button image is compared pixel for pixel later, so the focus must have settled before
    // the first shot; a focus frame appearing in between would count as a difference.
    QTRY_VERIFY(Form2->Button1->hasFocus());
    QWidget *client = Form2->centralWidget();
    const QImage before = shot(client);
    const QImage barBefore = shot(Form2->MainMenu1);
    const QImage buttonBefore = shot(Form2->Button1);
    const QColor face = toQColor(clBtnFace, client->palette());
    // The sample point lies 4 pixels from the left edge and near the bottom. The labels start at x
    // = 8 and the button at x = 144, so it shows bare client background.
    QCOMPARE(before.pixelColor(4, client->height() - 4), face);

    Form2->findChild<QAction *>(item)->trigger();
    const QColor painted = toQColor(TColor(colour));
    const QImage after = shot(client);
    QCOMPARE(after.pixelColor(4, client->height() - 4), painted);
    for (QLabel *label : Form2->findChildren<QLabel *>()) {
        const QRect r = label->geometry();
        // The label's text covers some of its rectangle, so only more than half must have the new
        // colour: a label of 300 by 13 has 3900 pixels and needs at least 1951.
        const int area = r.width() * r.height();
        QVERIFY2(countColour(after, r, painted) > area / 2, qPrintable(label->objectName()));
        if (painted != Qt::black)
            QVERIFY2(darkPixels(after, r) > 0, qPrintable(label->objectName() + " text vanished"));
        // Only the background may follow the chosen colour; the label's text colour stays that of
        // the application palette.
        QCOMPARE(label->palette().color(QPalette::WindowText), QApplication::palette().color(QPalette::WindowText));
    }
    QCOMPARE(shot(Form2->Button1), buttonBefore);
    QCOMPARE(shot(Form2->MainMenu1), barBefore);
    Form2->hide();
}

void TestHelpWindow::helpShowsModally_data()
{
    QTest::addColumn<QString>("dismiss");
    QTest::newRow("OK button") << "click";
    QTest::newRow("Enter on OK") << "enter";
    QTest::newRow("close box") << "close";
}

void TestHelpWindow::helpShowsModally()
{
    QFETCH(QString, dismiss);
    showMain();
    // The key goes to the QWindow and not to the widget, so it takes Qt's window-system input
    // route, on which a modal window blocks the others. The same call with Key_B below relies on
    // that.
    QTest::keyClick(Form1->windowHandle(), Qt::Key_A);
    QCOMPARE(Form1->RichEdit1->Text(), QStringLiteral("a"));

    bool modal = false, visible = false, focusOnOk = false;
    QRect bounds;
    // The callback only records what it sees, and the checks follow after the window has closed: a
    // QVERIFY in here would return from the lambda, not from the test. The flags start as false,
    // so they also fail the test if the callback never runs.
    ModalWatch::onNext<TForm2>([&](TForm2 *w) {
        modal = w == Form2 && w->isShownModal() && w->windowModality() == Qt::ApplicationModal;
        visible = w->isVisible();
        bounds = w->Bounds();
        // The main window takes no input meanwhile.
        QTest::keyClick(Form1->windowHandle(), Qt::Key_B);
        focusOnOk = QTest::qWaitFor([] { return Form2->Button1->hasFocus(); });
        if (dismiss == "click")
            QTest::mouseClick(w->Button1, Qt::LeftButton);
        else if (dismiss == "enter")
            QTest::keyClick(w->Button1, Qt::Key_Return);
        else
            w->close();
    });
    Form1->N11->trigger();

    QVERIFY(modal);
    QVERIFY(visible);
    QVERIFY(focusOnOk);
    QCOMPARE(bounds, QRect(201, 227, 366, 252));
    QVERIFY(!Form2->isVisible());
    QVERIFY(!Form2->isShownModal());
    // All three ways of dismissing the window, the OK button included, are expected to end in
    // mrCancel.
    QCOMPARE(Form2->ModalResult(), int(mrCancel));
    QVERIFY(Form1->isVisible());
    QCOMPARE(Form1->RichEdit1->Text(), QStringLiteral("a"));
    // The main window must be active again before the next key. The text "ac" then proves that A
    // and C arrived and that B, sent during the modal showing, was dropped and not merely delayed.
    QTRY_COMPARE(QApplication::activeWindow(), Form1);
    QTest::keyClick(Form1->windowHandle(), Qt::Key_C);
    QCOMPARE(Form1->RichEdit1->Text(), QStringLiteral("ac"));
    Form1->close();
}

void TestHelpWindow::colourStaysAcrossShowings()
{
    showMain();
    // Starts with a value different from clBlue, so the comparison at the end fails if the second
    // callback never runs.
    TColor seenSecondTime = -1;
    // N3 is the blue item. The colour is picked while the window is shown modally and must survive
    // on the same Form2 object after it closes.
    ModalWatch::onNext<TForm2>([](TForm2 *w) {
        w->N3->trigger();
        QTest::mouseClick(w->Button1, Qt::LeftButton);
    });
    Form1->N11->trigger();
    QVERIFY(!Form2->isVisible());
    QCOMPARE(Form2->Color(), clBlue);

    ModalWatch::onNext<TForm2>([&](TForm2 *w) {
        seenSecondTime = w->Color();
        QTest::mouseClick(w->Button1, Qt::LeftButton);
    });
    Form1->N11->trigger();
    QCOMPARE(seenSecondTime, clBlue);
    QVERIFY(!Form2->isVisible());
    Form1->close();
}

void TestHelpWindow::visibleWindowIsNotShownModally()
{
    Form2->show();
    // ShowModal on a window already visible must throw and leave it as it was: still visible and
    // still non-modal.
    QVERIFY_THROWS_EXCEPTION(EInvalidOperation, Form2->ShowModal());
    QVERIFY(Form2->isVisible());
    QCOMPARE(Form2->windowModality(), Qt::NonModal);
    Form2->hide();
}

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included below, after
// the class definition.
LISTRON_TEST_MAIN(TestHelpWindow)
#include "tst_helpwindow.moc"
