/*
 * Checks the main window Form1: its properties, menus, dialogs and icon as first created, then
 * what its menu commands do. Each test gets newly created forms, which are deleted again
 * afterwards. The descriptive tests compare the form's objects with literal lists, while the
 * command tests put known text into RichEdit1, trigger a menu action and look at the text and at
 * the windows that appeared. A command that opens a modal window holds up the test until that
 * window closes, so the callback that inspects and dismisses it must be registered before the
 * action is triggered.
 */
#include "Unit1.h"
#include "Unit2.h"
#include "common/forms.h"
#include "common/modal.h"
#include "common/testmain.h"
#include "common/widgets.h"

#include <QAccessible>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

using testing::ModalWatch;

// The private slots are the tests, run by QtTest in the order declared; a slot ending in _data
// fills the table for the test it is named after.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowDescription();
    void components_data();
    void components();
    void menuBar();
    void menuItems_data();
    void menuItems();
    void accessibleNamesAreCaptions();
    void dialogSettings();
    void iconIsTheProgramsOwn();
    void resizingKeepsTheEditingArea_data();
    void resizingKeepsTheEditingArea();
    void commandsReachTheirHandlers_data();
    void commandsReachTheirHandlers();
    void creatorMessage_data();
    void creatorMessage();
    void failedCommandShowsErrorAndProgramGoesOn();
};

void TestMainWindow::init()
{
    testing::createForms();
}

// QtTest calls this even after a failed check has made a test return early, so the forms are
// deleted although the test never reached its own close().
void TestMainWindow::cleanup()
{
    testing::deleteForms();
    testing::verifyNoWindowLeft();
}

void TestMainWindow::windowDescription()
{
    QCOMPARE(Form1->objectName(), QStringLiteral("Form1"));
    QCOMPARE(Form1->Caption(), QStringLiteral("Листрон"));
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Листрон"));
    QCOMPARE(Form1->Bounds(), QRect(194, 128, 508, 486));
    QCOMPARE(Form1->Color(), clBtnFace);
    QCOMPARE(Form1->Font(), TFont());
    QCOMPARE(Form1->menuBar(), Form1->MainMenu1);
    QVERIFY(!Form1->isVisible());

    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // The outer frame is compared with the same rectangle as Bounds, so those numbers include any
    // title bar and borders. The frame is known only once the window is on screen, hence the wait
    // before it.
    QCOMPARE(Form1->frameGeometry(), QRect(194, 128, 508, 486));
    QCOMPARE(QRect(Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()), QRect(194, 128, 508, 486));
    // The client area is what lies below the menu bar; the editing area's origin is its origin.
    QCOMPARE(Form1->RichEdit1->mapTo(Form1, QPoint(0, 0)), QPoint(0, Form1->MainMenu1->height()));
    QCOMPARE(Form1->centralWidget()->palette().color(QPalette::WindowText),
             QApplication::palette().color(QPalette::WindowText));
    Form1->close();
}

void TestMainWindow::components_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("RichEdit1") << "RichEdit1" << "TRichEdit" << QRect(0, 0, 497, 425);
    // A default QRect is null and tells the test to skip the geometry check for the menu bar.
    QTest::newRow("MainMenu1") << "MainMenu1" << "QMenuBar" << QRect();
}

void TestMainWindow::components()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QWidget *w = Form1->findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    if (!geometry.isNull())
        QCOMPARE(w->geometry(), geometry);
    // The object found by name must be the very one the form's field points to. The cast gives
    // both branches of the conditional a common type, QWidget pointer, which the compiler could
    // not find by itself.
    QCOMPARE(w, name == "RichEdit1" ? static_cast<QWidget *>(Form1->RichEdit1) : Form1->MainMenu1);
    QCOMPARE(Form1->RichEdit1->parentWidget(), Form1->centralWidget());
    // Without a layout nothing moves or stretches the editor when the window changes size;
    // resizingKeepsTheEditingArea depends on this.
    QVERIFY(!Form1->centralWidget()->layout());
}

void TestMainWindow::menuBar()
{
    QStringList titles, names;
    for (QAction *a : Form1->MainMenu1->actions()) {
        titles << a->text();
        // An entry without a submenu is recorded as "?", so it shows up as a difference in the
        // name list instead of being dereferenced as null.
        names << (a->menu() ? a->menu()->objectName() : QStringLiteral("?"));
        // Titles on the bar only open their menus, so they carry no handler name.
        QVERIFY(a->property("OnClick").isNull());
    }
    QCOMPARE(titles, (QStringList{"Файл", "Формат", "Информация"}));
    QCOMPARE(names, (QStringList{"N1", "N5", "N10"}));
    QCOMPARE(Form1->N1->title(), QStringLiteral("Файл"));
    QCOMPARE(Form1->N5->title(), QStringLiteral("Формат"));
    QCOMPARE(Form1->N10->title(), QStringLiteral("Информация"));
}

void TestMainWindow::menuItems_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("handlers");
    // The three lists run in parallel, one position for each menu entry. N19 is the separator and
    // therefore has an empty caption and an empty handler.
    QTest::newRow("Файл") << "N1" << QStringList{"N2", "N3", "N4", "N19", "N20"}
                          << QStringList{"Создать", "Открыть...", "Сохранить", "", "Выход"}
                          << QStringList{"N2Click", "N3Click", "N4Click", "", "N20Click"};
    QTest::newRow("Формат") << "N5" << QStringList{"N6", "N7", "N8"} << QStringList{"Шрифт", "Цвет", "Фон"}
                            << QStringList{"N6Click", "N7Click", "N8Click"};
    QTest::newRow("Информация") << "N10" << QStringList{"N11", "N12"} << QStringList{"Помощь", "Создатель"}
                                << QStringList{"N11Click", "N12Click"};
}

void TestMainWindow::menuItems()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, items);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, handlers);
    auto *m = Form1->findChild<QMenu *>(menu);
    QVERIFY(m);
    // The entries are gathered into lists and compared as a whole, which checks their order and
    // number as well as their contents. A missing OnClick property reads as an empty string,
    // matching the table's entry for the separator.
    QStringList names, texts, bound;
    for (QAction *a : m->actions()) {
        names << a->objectName();
        texts << (a->isSeparator() ? QString() : a->text());
        bound << a->property("OnClick").toString();
        QVERIFY2(a->shortcut().isEmpty(), qPrintable(a->objectName()));
        QVERIFY(a->icon().isNull());
        QVERIFY(a->isEnabled() && a->isVisible());
        // In Qt an ampersand in a menu text marks the mnemonic letter, so this states that the
        // entries have none.
        QVERIFY2(!a->text().contains(u'&'), qPrintable(a->text()));
        QCOMPARE(a->isSeparator(), a->objectName() == "N19");
    }
    QCOMPARE(names, items);
    QCOMPARE(texts, captions);
    QCOMPARE(bound, handlers);
}

void TestMainWindow::accessibleNamesAreCaptions()
{
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(Form1->MainMenu1);
    QVERIFY(bar);
    QStringList names;
    // Reads the names as a screen reader would get them. The separator counts as a child too,
    // which is why the second list has an empty name in fourth place.
    for (int i = 0; i < bar->childCount(); ++i)
        names << bar->child(i)->text(QAccessible::Name);
    QCOMPARE(names, (QStringList{"Файл", "Формат", "Информация"}));
    QAccessibleInterface *file = QAccessible::queryAccessibleInterface(Form1->N1);
    QVERIFY(file);
    QStringList items;
    for (int i = 0; i < file->childCount(); ++i)
        items << file->child(i)->text(QAccessible::Name);
    QCOMPARE(items, (QStringList{"Создать", "Открыть...", "Сохранить", "", "Выход"}));
    QCOMPARE(QAccessible::queryAccessibleInterface(Form1)->text(QAccessible::Name), QStringLiteral("Листрон"));
}

void TestMainWindow::dialogSettings()
{
    // The cast is needed because the elements of a braced list must share one type. Both dialogs
    // are held to the same options and empty fields; they differ in DefaultExt, checked after the
    // loop.
    for (TOpenDialog *d : {Form1->OpenDialog1, static_cast<TOpenDialog *>(Form1->SaveDialog1)}) {
        QCOMPARE(d->Options, unsigned(ofHideReadOnly | ofEnableSizing));
        QVERIFY(d->Filter.isEmpty() && d->Title.isEmpty() && d->InitialDir.isEmpty() && d->FileName.isEmpty());
    }
    QVERIFY(Form1->OpenDialog1->DefaultExt.isEmpty());
    QCOMPARE(Form1->SaveDialog1->DefaultExt, QStringLiteral("txt"));
    QVERIFY(qobject_cast<TSaveDialog *>(Form1->SaveDialog1));
    QCOMPARE(Form1->ColorDialog1->Color, clBlack);
    const TFont &font = Form1->FontDialog1->Font;
    QCOMPARE(font.Name, QStringLiteral("MS Sans Serif"));
    QCOMPARE(font.Height, -11);
    QCOMPARE(font.Charset, DEFAULT_CHARSET);
    QCOMPARE(font.Color, clWindowText);
    QCOMPARE(font.Style, 0u);
    QCOMPARE(Form1->FontDialog1->Options, unsigned(fdEffects));
    // A QObject deletes its children, so having Form1 as parent ties the lifetime of the four
    // dialogs to the form.
    for (QObject *d : {static_cast<QObject *>(Form1->OpenDialog1), static_cast<QObject *>(Form1->SaveDialog1),
                       static_cast<QObject *>(Form1->ColorDialog1), static_cast<QObject *>(Form1->FontDialog1)})
        QCOMPARE(d->parent(), Form1);
}

void TestMainWindow::iconIsTheProgramsOwn()
{
    // The ":/" prefix addresses a resource built into the program, so the icon does not depend on
    // a file on disk.
    QVERIFY(QFile::exists(QStringLiteral(":/MAINICON")));
    const QIcon icon = Form1->windowIcon();
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(32, 32).toImage();
    QVERIFY(!image.isNull());
    // A QIcon can be non-null and still draw nothing, so the icon is rendered and its centre pixel
    // must not be fully transparent.
    QVERIFY2(image.pixelColor(16, 16).alpha() > 0, "the icon drew nothing");
}

void TestMainWindow::resizingKeepsTheEditingArea_data()
{
    QTest::addColumn<QSize>("size");
    // The two sizes lie on either side of the editor's 497 by 425: 900 by 700 leaves free space
    // around it, and 250 by 160 cuts it off. Its geometry must be the same in both cases.
    QTest::newRow("larger") << QSize(900, 700);
    QTest::newRow("smaller") << QSize(250, 160);
}

void TestMainWindow::resizingKeepsTheEditingArea()
{
    QFETCH(QSize, size);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    Form1->resize(size);
    // A resize may take effect only after events are processed, so the size is polled before the
    // editor is checked.
    QTRY_COMPARE(Form1->size(), size);
    QCOMPARE(Form1->RichEdit1->geometry(), QRect(0, 0, 497, 425));
    Form1->close();
}

// In the "shows" column, "text" and "closed" stand for commands that open no window. The other
// values name the kind of modal window expected, with "dialog" for one that is neither a message
// box nor a file dialog.
void TestMainWindow::commandsReachTheirHandlers_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("shows");
    QTest::newRow("Создать replaces the text") << "N2" << "text";
    QTest::newRow("Открыть... runs the open dialog") << "N3" << "QFileDialog";
    QTest::newRow("Сохранить runs the save dialog") << "N4" << "QFileDialog";
    QTest::newRow("Выход closes the window") << "N20" << "closed";
    QTest::newRow("Шрифт runs the font dialog") << "N6" << "dialog";
    QTest::newRow("Цвет runs the colour dialog") << "N7" << "dialog";
    QTest::newRow("Фон runs the colour dialog") << "N8" << "dialog";
    QTest::newRow("Помощь shows the help window") << "N11" << "TForm2";
    QTest::newRow("Создатель shows the message") << "N12" << "QMessageBox";
}

void TestMainWindow::commandsReachTheirHandlers()
{
    QFETCH(QString, item);
    QFETCH(QString, shows);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // Any non-empty text will do: it lets the test tell a command that replaces the text from one
    // that leaves it alone.
    Form1->RichEdit1->setText(QStringLiteral("до"));
    auto *action = Form1->findChild<QAction *>(item);
    QVERIFY(action);

    QString seen;
    if (shows != "text" && shows != "closed") {
        ModalWatch::onNext<QWidget>([&](QWidget *w) {
            seen = QString::fromLatin1(w->metaObject()->className());
            // QMessageBox and QFileDialog are themselves QDialogs, so they are tested first;
            // otherwise both would be recorded as "dialog". A window that is no QDialog keeps its
            // class name, which is how "TForm2" gets through.
            if (qobject_cast<QMessageBox *>(w))
                seen = "QMessageBox";
            else if (qobject_cast<QFileDialog *>(w))
                seen = "QFileDialog";
            else if (qobject_cast<QDialog *>(w) && seen != "QMessageBox")
                seen = "dialog";
            // Rejecting a dialog cancels the command, so the text must still be "до" afterwards.
            // The help window has no reject() and is closed instead.
            if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
            else
                w->close();
        });
    }
    action->trigger();

    if (shows == "text") {
        // The command leaves a single space in the editor, not an empty text.
        QCOMPARE(Form1->RichEdit1->Text(), QStringLiteral(" "));
    } else if (shows == "closed") {
        QVERIFY(!Form1->isVisible());
    } else {
        QCOMPARE(seen, shows);
        QCOMPARE(Form1->RichEdit1->Text(), QStringLiteral("до"));
        QVERIFY(Form1->isVisible());
        QVERIFY(!Form2->isVisible());
    }
    Form1->close();
}

void TestMainWindow::creatorMessage_data()
{
    // One number selects how the box is dismissed: 0 clicks its button, -1 closes it, and a
    // positive value is the Qt::Key to press.
    QTest::addColumn<int>("key");
    QTest::newRow("OK button") << 0;
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    QTest::newRow("close box") << -1;
}

void TestMainWindow::creatorMessage()
{
    QFETCH(int, key);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    Form1->RichEdit1->setText(QStringLiteral("текст"));
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool blocked = false;
    // The values are copied out while the box exists and compared after it has gone. Starting from
    // NoIcon, empty strings and false, the checks fail if no box ever appeared.
    ModalWatch::onNext<QMessageBox>([&](QMessageBox *box) {
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        // The box must be the application's active modal widget, which means that it keeps input
        // from the main window while it is open.
        blocked = QApplication::activeModalWidget() == box && box->isModal();
        if (key > 0)
            QTest::keyClick(box, Qt::Key(key));
        else if (key == 0)
            QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        else
            box->close();
    });
    Form1->N12->trigger();
    QCOMPARE(caption, QStringLiteral("Information"));
    QCOMPARE(text, QStringLiteral("by Quorvin Eldamsky /2012"));
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(blocked);
    QCOMPARE(Form1->RichEdit1->Text(), QStringLiteral("текст"));
    Form1->close();
}

void TestMainWindow::failedCommandShowsErrorAndProgramGoesOn()
{
    QTemporaryDir dir;
    // The path points into a new temporary directory where nothing has been created, so opening it
    // is bound to fail.
    const QString missing = QDir(dir.path()).filePath(QStringLiteral("нет такого.rtf"));
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    Form1->RichEdit1->setText(QStringLiteral("прежний текст"));

    // Two windows follow one trigger: first the file dialog, which is answered with the missing
    // path, then the error box. Both answers must be in place before N3 runs, since the test gets
    // control back only after the second window has closed.
    testing::answerFileDialog(missing);
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    ModalWatch::onNext<QMessageBox>([&](QMessageBox *box) {
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->buttons().first()->click();
    });
    Form1->N3->trigger();

    QCOMPARE(caption, QStringLiteral("app_tst_mainwindow"));
    QCOMPARE(icon, QMessageBox::Critical);
    // Only the beginning, with the full path, and the final stop are fixed; the wording between
    // them is left open.
    QVERIFY2(text.startsWith(QStringLiteral("Cannot open file \"%1\".").arg(missing)), qPrintable(text));
    QVERIFY2(text.endsWith(u'.'), qPrintable(text));
    // A failed open must leave the earlier text untouched. Triggering N2 afterwards shows that the
    // program still carries out commands once the error has been dismissed.
    QCOMPARE(Form1->RichEdit1->Text(), QStringLiteral("прежний текст"));
    QVERIFY(Form1->isVisible());
    QVERIFY(Form2 && !Form2->isVisible());
    Form1->N2->trigger();
    QCOMPARE(Form1->RichEdit1->Text(), QStringLiteral(" "));
    Form1->close();
}

// As the class is defined in a .cpp, its moc output is included after it.
LISTRON_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
