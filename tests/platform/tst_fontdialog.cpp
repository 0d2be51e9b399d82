/*
 * Drives the font dialog by key presses and clicks on its window, then compares the TFont the
 * caller is left with. Most tests hand their steps to execute, which sets a watch for the window
 * and then starts the modal dialog; the steps run while the dialog is up and copy what they see
 * into locals, which the test compares once it has closed. The other tests build the window
 * directly and never show it. A face that depends on the machine comes from cyrillicFace, which
 * may find none, so its callers skip or fall back to a made-up name.
 */
#include "common/modal.h"
#include "common/testrun.h"
#include "platform/tfontdialog.h"
#include "platform/tfontdialog_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>

using testing::ModalWatch;

namespace {

// Runs d with steps acting on its window; whatever the steps leave open is cancelled, so a
// failed check never leaves the test waiting on the dialog.
bool execute(TFontDialog &d, std::function<void(TFontDialogWindow *)> steps)
{
    // The watch has to be set first, because Execute does not return until the dialog is closed.
    // The steps may capture the caller's locals by reference, since those outlive this call.
    ModalWatch::onNext<TFontDialogWindow>([steps](TFontDialogWindow *w) {
        steps(w);
        // A window the steps have already confirmed is hidden by now and is left alone, so its
        // result is not turned into a cancel.
        if (w->isVisible())
            w->reject();
    });
    return d.Execute();
}

// Comes first in the steps: press sends keys to the focus widget, so the window must be active and
// the focus settled in the face field before the first key goes out.
void waitActive(TFontDialogWindow *w)
{
    QTRY_VERIFY(w->isActiveWindow());
    QTRY_VERIFY(QApplication::focusWidget() == w->faceEdit());
}

// The focus widget is looked up again for each key, so a press after a Tab reaches the control
// that the Tab moved to.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
}

// Leaves the focus in the edit, so a following press goes there. The old text is deleted by a key
// of its own: with an empty text keyClicks sends nothing, and the field still ends up empty.
void replaceText(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// An installed face with Latin and Cyrillic, so that the scripts offered are predictable; one
// that a single foundry provides, so that its list name is its family name.
QString cyrillicFace()
{
    // Takes the first family that passes every test, so the face can differ between machines. An
    // empty string means that none does.
    const QStringList families = QFontDatabase::families(QFontDatabase::Cyrillic);
    for (const QString &f : families) {
        if (QFontDatabase::writingSystems(f).contains(QFontDatabase::Latin) && !QFontDatabase::isPrivateFamily(f)
            && !f.endsWith(QLatin1Char(']')))
            return f;
    }
    return {};
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data is
// called before its namesake and fills the table whose rows the namesake then runs through one by
// one.
class TestFontDialog : public QObject
{
    Q_OBJECT
private slots:
    void firstUseShowsAndKeepsTheDefaultFont();
    void tabOrderVisitsEveryControl();
    void keyboardAloneChoosesEveryPart();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void reopensWithLastConfirmedFont();
    void accessibleNamesAreTheLabels_data();
    void accessibleNamesAreTheLabels();
    void faceListNamesEachFaceOnce();
    void faceTyping_data();
    void faceTyping();
    void faceNotInstalled_data();
    void faceNotInstalled();
    void clickingAListItemFillsItsEdit_data();
    void clickingAListItemFillsItsEdit();
    void invalidSizeCannotConfirm_data();
    void invalidSizeCannotConfirm();
    void sampleShowsTheChoice();
    void scriptFollowsTheFace();
};

// Confirms at once, without touching a control: what is shown must match the default font, and the
// font handed back must still equal it.
void TestFontDialog::firstUseShowsAndKeepsTheDefaultFont()
{
    TFontDialog d(nullptr);
    QCOMPARE(d.Font, TFont{});
    QCOMPARE(d.Font.Name, QStringLiteral("MS Sans Serif"));
    QCOMPARE(d.Font.Size(), 8);
    QCOMPARE(d.Font.Color, clWindowText);
    QCOMPARE(d.Font.Charset, DEFAULT_CHARSET);
    QCOMPARE(d.Options, unsigned(fdEffects));

    QString title, face, style, size, color;
    // Both start as true, the opposite of what is expected, so the checks below cannot pass unless
    // the boxes were really read.
    bool strike = true, underline = true;
    // The steps only collect values. A QCOMPARE that fails inside the lambda would leave the
    // lambda but not the test, so the comparing waits until the dialog has closed.
    const bool confirmed = execute(d, [&](TFontDialogWindow *w) {
        waitActive(w);
        title = w->windowTitle();
        face = w->faceEdit()->text();
        style = w->styleEdit()->text();
        size = w->sizeEdit()->text();
        strike = w->strikeOutBox()->isChecked();
        underline = w->underlineBox()->isChecked();
        color = w->colorBox()->currentText();
        press(Qt::Key_Return);
    });
    QVERIFY(confirmed);
    QCOMPARE(title, QStringLiteral("Шрифт"));
    QCOMPARE(face, QStringLiteral("MS Sans Serif"));
    QCOMPARE(style, QStringLiteral("обычный"));
    QCOMPARE(size, QStringLiteral("8"));
    QVERIFY(!strike);
    QVERIFY(!underline);
    // The colour box shows black for clWindowText, yet the font confirmed has to equal the one the
    // dialog opened with.
    QCOMPARE(color, QStringLiteral("Черный"));
    QCOMPARE(d.Font, TFont{});
}

void TestFontDialog::tabOrderVisitsEveryControl()
{
    TFontDialog d(nullptr);
    QList<QWidget *> visited, expected;
    execute(d, [&](TFontDialogWindow *w) {
        waitActive(w);
        // The focus starts in the face edit, so that edit stands last: the ninth Tab must come
        // full circle to it. The three lists beside the edits are not expected, so Tab has to pass
        // them by.
        expected = {w->styleEdit(), w->sizeEdit(), w->strikeOutBox(), w->underlineBox(),
                    w->colorBox(), w->scriptBox(), w->okButton(), w->cancelButton(), w->faceEdit()};
        for (int i = 0; i < expected.size(); ++i) {
            press(Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
    });
    QCOMPARE(visited, expected);
}

// Goes through the dialog in Tab order without the mouse and sets each part on the way: face,
// style, size, both effects, colour and script. Return in the script box then confirms.
void TestFontDialog::keyboardAloneChoosesEveryPart()
{
    const QString face = cyrillicFace();
    if (face.isEmpty())
        QSKIP("no installed face covers Latin and Cyrillic");
    TFontDialog d(nullptr);
    const bool confirmed = execute(d, [&](TFontDialogWindow *w) {
        waitActive(w);
        // The field is not cleared first. Its text has to be selected when the dialog opens, or
        // the typed name would mix with "MS Sans Serif" and the check of the name would fail.
        QTest::keyClicks(w->faceEdit(), face);
        press(Qt::Key_Tab);
        // Down in the style edit moves the choice in the style list; three steps lead from the
        // regular style to bold italic.
        for (int i = 0; i < 3; ++i)
            press(Qt::Key_Down);
        press(Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("14"));
        press(Qt::Key_Tab);
        press(Qt::Key_Space);
        press(Qt::Key_Tab);
        press(Qt::Key_Space);
        press(Qt::Key_Tab);
        // One step down from black, which is shown for the default font, gives the colour 0x000080
        // checked below.
        press(Qt::Key_Down);
        press(Qt::Key_Tab);
        // The scripts offered depend on the face, so the wanted one is found by its text and not
        // by a number of steps. The count bounds the loop: a missing entry ends in a failed
        // charset check, not in an endless loop.
        for (int i = 0; i < w->scriptBox()->count() && w->scriptBox()->currentText() != QStringLiteral("Кириллица"); ++i)
            press(Qt::Key_Down);
        press(Qt::Key_Return);
    });
    QVERIFY(confirmed);
    QCOMPARE(d.Font.Name, face);
    QCOMPARE(d.Font.Size(), 14);
    // A height follows from the size at 96 dots per inch: 14 * 96 / 72 = 18.67, rounded to 19. The
    // minus sign marks it as a character height, as in a Windows LOGFONT.
    QCOMPARE(d.Font.Height, -19);
    QCOMPARE(d.Font.Style, unsigned(TFontStyle::fsBold) | unsigned(TFontStyle::fsItalic)
                               | unsigned(TFontStyle::fsUnderline) | unsigned(TFontStyle::fsStrikeOut));
    QCOMPARE(d.Font.Color, TColor(0x000080));
    QCOMPARE(d.Font.Charset, RUSSIAN_CHARSET);
    // No step chooses the pitch; the dialog has to take it from the face.
    QCOMPARE(d.Font.Pitch, QFontDatabase::isFixedPitch(face) ? TFontPitch::fpFixed : TFontPitch::fpVariable);
}

void TestFontDialog::cancelChangesNothing_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("escape-key") << true;
    QTest::newRow("cancel-button") << false;
}

// Starts from a font set apart from the default in name, size, colour, charset and style, so that
// a dialog which resets the font on cancel is caught as well as one which stores the edits.
void TestFontDialog::cancelChangesNothing()
{
    QFETCH(bool, byEscape);
    TFontDialog d(nullptr);
    TFont remembered;
    remembered.Name = QStringLiteral("Courier New");
    remembered.setSize(12);
    remembered.Color = clBlue;
    remembered.Charset = RUSSIAN_CHARSET;
    remembered.setStyle(TFontStyle::fsItalic, true);
    d.Font = remembered;
    const bool confirmed = execute(d, [&](TFontDialogWindow *w) {
        waitActive(w);
        replaceText(w->faceEdit(), QStringLiteral("Something Else"));
        replaceText(w->sizeEdit(), QStringLiteral("30"));
        w->styleList()->setCurrentRow(2);
        w->underlineBox()->click();
        w->strikeOutBox()->click();
        // Escape is sent to the field that has the focus, not to the window, so it must still
        // cancel from inside an edit.
        if (byEscape)
            press(Qt::Key_Escape);
        else
            w->cancelButton()->click();
    });
    QVERIFY(!confirmed);
    QCOMPARE(d.Font, remembered);
}

// Confirms a changed font, then shows the same dialog object a second time. The first showing sets
// the font, the second must display it and hand it back unaltered.
void TestFontDialog::reopensWithLastConfirmedFont()
{
    // A face that is not installed can only be the one the dialog opened with.
    TFontDialog d(nullptr);
    d.Font.Name = QStringLiteral("Not Installed Face");
    QVERIFY(execute(d, [&](TFontDialogWindow *w) {
        waitActive(w);
        replaceText(w->sizeEdit(), QStringLiteral("20"));
        // Row 2 of the style list is bold, as the check of confirmed.Style shows.
        w->styleList()->setCurrentRow(2);
        w->underlineBox()->click();
        w->colorBox()->setFocus();
        // End picks the last colour of the box, which is white.
        press(Qt::Key_End);
        w->okButton()->click();
    }));
    // A copy, because the second Execute writes to d.Font again and the two have to be compared at
    // the end.
    const TFont confirmed = d.Font;
    QCOMPARE(confirmed.Name, QStringLiteral("Not Installed Face"));
    QCOMPARE(confirmed.Size(), 20);
    QCOMPARE(confirmed.Style, unsigned(TFontStyle::fsBold) | unsigned(TFontStyle::fsUnderline));
    QCOMPARE(confirmed.Color, clWhite);

    QString face, style, size, color;
    bool underline = false;
    QVERIFY(execute(d, [&](TFontDialogWindow *w) {
        waitActive(w);
        face = w->faceEdit()->text();
        style = w->styleEdit()->text();
        size = w->sizeEdit()->text();
        underline = w->underlineBox()->isChecked();
        color = w->colorBox()->currentText();
        press(Qt::Key_Return);
    }));
    QCOMPARE(face, QStringLiteral("Not Installed Face"));
    QCOMPARE(style, QStringLiteral("полужирный"));
    QCOMPARE(size, QStringLiteral("20"));
    QVERIFY(underline);
    QCOMPARE(color, QStringLiteral("Белый"));
    QCOMPARE(d.Font, confirmed);
}

// The number in "control" is an index into the list of controls in the test below, so names, tags
// and that list must keep the same order. Row 3, for example, pairs "Зачеркнутый" with
// strikeOutBox.
void TestFontDialog::accessibleNamesAreTheLabels_data()
{
    QTest::addColumn<int>("control");
    QTest::addColumn<QString>("name");
    const char *names[] = {"Шрифт", "Начертание", "Размер", "Зачеркнутый", "Подчеркнутый",
                           "Цвет", "Набор символов", "Образец"};
    const char *tags[] = {"face", "style", "size", "strike-out", "underline", "colour", "script", "sample"};
    for (int i = 0; i < 8; ++i)
        QTest::newRow(tags[i]) << i << QString::fromUtf8(names[i]);
}

void TestFontDialog::accessibleNamesAreTheLabels()
{
    QFETCH(int, control);
    QFETCH(QString, name);
    // The braces matter: written as w(TFont()), the line would declare a function instead of a
    // window.
    TFontDialogWindow w(TFont{});
    const QList<QWidget *> controls = {w.faceEdit(), w.styleEdit(), w.sizeEdit(), w.strikeOutBox(),
                                       w.underlineBox(), w.colorBox(), w.scriptBox(), w.sample()};
    QCOMPARE(controls[control]->accessibleName(), name);

    const QList<QLabel *> labels = w.findChildren<QLabel *>();
    // A label tied to the control must read as the accessible name plus a colon once its mnemonic
    // mark is gone: "&Шрифт:" would count as "Шрифт:". Controls that are no label's buddy pass
    // through here without a check. text() returns a copy, so the label itself keeps its "&".
    for (QLabel *label : labels) {
        if (label->buddy() == controls[control])
            QCOMPARE(label->text().remove(QLatin1Char('&')), name + QLatin1Char(':'));
    }
}

void TestFontDialog::faceListNamesEachFaceOnce()
{
    TFontDialogWindow w(TFont{});
    QSet<QString> seen;
    for (int i = 0; i < w.faceList()->count(); ++i) {
        const QString face = w.faceList()->item(i)->text();
        // Qt adds the foundry in brackets to a family that several foundries provide. Such names
        // would list one face several times, so none may reach the list.
        QVERIFY2(!face.endsWith(QLatin1Char(']')), qPrintable(face));
        QVERIFY2(!seen.contains(face), qPrintable(face));
        seen.insert(face);
    }
    // With an empty list the loop above would check nothing and the test would pass.
    QVERIFY(!seen.isEmpty());
}

void TestFontDialog::faceTyping_data()
{
    QTest::addColumn<bool>("exact");
    QTest::newRow("other-case-takes-listed-spelling") << true;
}

void TestFontDialog::faceTyping()
{
    QFETCH(bool, exact);
    const QString face = cyrillicFace();
    if (face.isEmpty())
        QSKIP("no installed face covers Latin and Cyrillic");
    // Typing in lower case makes the spelling differ from the listed one wherever the name has
    // capitals: "Noto Sans" would be typed as "noto sans".
    const QString typed = exact ? face.toLower() : face.left(face.size() - 1).toLower();
    TFontDialog d(nullptr);
    QString listed;
    QVERIFY(execute(d, [&](TFontDialogWindow *w) {
        waitActive(w);
        QTest::keyClicks(w->faceEdit(), typed);
        // Read before Return closes the dialog. If typing selected no item, listed stays empty and
        // the check of its beginning fails.
        if (w->faceList()->currentItem())
            listed = w->faceList()->currentItem()->text();
        press(Qt::Key_Return);
    }));
    QVERIFY2(listed.startsWith(typed, Qt::CaseInsensitive), qPrintable(listed));
    // The listed spelling must win over the typed one, so the font's name is compared with case.
    QCOMPARE(d.Font.Name, exact ? face : typed);
}

// An empty opensWith leaves the dialog its default font. The two refused rows type a name that is
// not the one the dialog opened with; the two taken rows type that very name, once in another
// case.
void TestFontDialog::faceNotInstalled_data()
{
    QTest::addColumn<QString>("opensWith");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");
    const QString face = cyrillicFace();
    QTest::newRow("unknown face refused") << QString() << QStringLiteral("Liberation Se") << true;
    // A prefix shows that a partial match in the list is not enough to confirm. Without a suitable
    // face the row still runs, with a made-up name.
    QTest::newRow("prefix of an installed face refused")
        << QString() << (face.isEmpty() ? QStringLiteral("Nonexistent Fac") : face.left(face.size() - 1)) << true;
    QTest::newRow("face it opened with, not installed, taken")
        << QStringLiteral("Lost Face") << QStringLiteral("lost face") << false;
    QTest::newRow("default face, not installed, taken") << QString() << QStringLiteral("MS Sans Serif") << false;
}

// Types a face name and presses Return. A refused name must bring up a warning, leave the dialog
// open and the font as it was; a name that is taken must confirm without any message.
void TestFontDialog::faceNotInstalled()
{
    QFETCH(QString, opensWith);
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    TFontDialog d(nullptr);
    if (!opensWith.isEmpty())
        d.Font.Name = opensWith;
    const TFont before = d.Font;
    QString caption, message;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // They stay false when the steps leave early, so the checks after the dialog fail instead of
    // passing on values never read.
    bool stayedOpen = false, faceSelected = false, boxClosed = false;
    const bool confirmed = execute(d, [&](TFontDialogWindow *w) {
        waitActive(w);
        replaceText(w->faceEdit(), typed);
        // Set while the dialog is already up and before Return is pressed, since that key is what
        // brings up the message box. The handler notes the texts and closes the box itself; nobody
        // else would.
        auto *watch = ModalWatch::onNext<QMessageBox>([&](QMessageBox *box) {
            caption = box->windowTitle();
            message = box->text();
            icon = box->icon();
            QTest::keyClick(box, Qt::Key_Return);
        });
        // The watch goes away once it has caught its box, and the QPointer then turns null. That
        // is how the wait below learns that the box came up.
        QPointer<ModalWatch> watching(watch);
        press(Qt::Key_Return);
        if (!refused || !w->isVisible()) {
            // A watch still waiting here must not outlive the test: its handler refers to locals
            // of this function and would write to them when some later message box appears.
            delete watching.data();
            return;
        }
        QTRY_VERIFY2(!watching, "no message box came up");
        // With the box gone, the font dialog must again be the topmost modal window.
        boxClosed = QApplication::activeModalWidget() == w;
        stayedOpen = w->isVisible();
        // The focus comes back once the dialog is active again.
        faceSelected = QTest::qWaitFor([&] { return QApplication::focusWidget() == w->faceEdit(); }, 5000)
                    && w->faceEdit()->selectedText() == typed;
    });
    QCOMPARE(confirmed, !refused);
    if (!refused) {
        QVERIFY(message.isEmpty());
        // The name comes back in the spelling the dialog opened with: "lost face" was typed, "Lost
        // Face" is expected.
        QCOMPARE(d.Font.Name, opensWith.isEmpty() ? before.Name : opensWith);
        return;
    }
    QCOMPARE(caption, QStringLiteral("Шрифт"));
    QCOMPARE(message, QStringLiteral("Шрифт с таким именем отсутствует.\nВыберите шрифт из списка шрифтов."));
    QCOMPARE(icon, QMessageBox::Warning);
    QVERIFY2(boxClosed, "the message box is still up");
    QVERIFY(stayedOpen);
    QVERIFY2(faceSelected, "the face field did not get the focus back with its text selected");
    // After a refusal execute cancels the window that was left open, and the font must not have
    // taken the typed name.
    QCOMPARE(d.Font, before);
}

// Column 0 is the face, 1 the style and 2 the size; the test uses the number to index its lists of
// controls. The face row needs at least two faces in the list.
void TestFontDialog::clickingAListItemFillsItsEdit_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::newRow("face") << 0 << 1;
    QTest::newRow("style") << 1 << 3;
    QTest::newRow("size") << 2 << 5;
}

void TestFontDialog::clickingAListItemFillsItsEdit()
{
    QFETCH(int, column);
    QFETCH(int, row);
    TFontDialog d(nullptr);
    QString item, edit;
    QVERIFY(execute(d, [&](TFontDialogWindow *w) {
        waitActive(w);
        QListWidget *list = QList<QListWidget *>{w->faceList(), w->styleList(), w->sizeList()}[column];
        QLineEdit *field = QList<QLineEdit *>{w->faceEdit(), w->styleEdit(), w->sizeEdit()}[column];
        // visualItemRect gives a place outside the visible part for an item that is scrolled away,
        // and the click would miss it. The size and face lists can be long enough for that.
        list->scrollToItem(list->item(row));
        item = list->item(row)->text();
        // An item view takes its mouse events on the viewport, and visualItemRect is in the
        // viewport's coordinates too.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        edit = field->text();
        w->okButton()->click();
    }));
    QCOMPARE(edit, item);
    // The middle entry is only a place holder: the font keeps its style as flags and not as text,
    // so column 1 is compared apart, with row 3 standing for bold italic.
    const QString chosen[] = {d.Font.Name, QString(), QString::number(d.Font.Size())};
    if (column != 1)
        QCOMPARE(chosen[column], item);
    else
        QCOMPARE(d.Font.Style, unsigned(TFontStyle::fsBold) | unsigned(TFontStyle::fsItalic));
}

void TestFontDialog::invalidSizeCannotConfirm_data()
{
    QTest::addColumn<QString>("size");
    QTest::newRow("empty") << QString();
    QTest::newRow("zero") << QStringLiteral("0");
    QTest::newRow("above-largest") << QStringLiteral("1639");
}

// Return in the size field must neither confirm nor close the dialog while the size is out of
// range.
void TestFontDialog::invalidSizeCannotConfirm()
{
    QFETCH(QString, size);
    TFontDialog d(nullptr);
    // Both start as the opposite of what is expected, so steps that never ran cannot pass.
    bool stayedOpen = false, okEnabled = true;
    const bool confirmed = execute(d, [&](TFontDialogWindow *w) {
        waitActive(w);
        replaceText(w->sizeEdit(), size);
        okEnabled = w->okButton()->isEnabled();
        press(Qt::Key_Return);
        // Has to be read inside the steps, because execute cancels the window as soon as they are
        // done.
        stayedOpen = w->isVisible();
    });
    QVERIFY(!confirmed);
    QVERIFY(stayedOpen);
    QVERIFY(!okEnabled);
    QCOMPARE(d.Font, TFont{});
}

// Reads the sample's font before and after changing each part except the face and the script. The
// dialog is never confirmed, so the sample has to follow the controls directly.
void TestFontDialog::sampleShowsTheChoice()
{
    TFontDialog d(nullptr);
    QFont before, after;
    QColor color;
    execute(d, [&](TFontDialogWindow *w) {
        waitActive(w);
        before = w->sample()->font();
        replaceText(w->sizeEdit(), QStringLiteral("24"));
        w->styleList()->setCurrentRow(3);
        w->underlineBox()->click();
        w->strikeOutBox()->click();
        w->colorBox()->setFocus();
        // Two steps down from black lead to the dark green 0, 0x80, 0. The sample must carry it as
        // the text colour of its palette.
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        after = w->sample()->font();
        color = w->sample()->palette().color(QPalette::WindowText);
    });
    QCOMPARE(before.pointSize(), 8);
    QVERIFY(!before.bold() && !before.italic() && !before.underline() && !before.strikeOut());
    QCOMPARE(after.pointSize(), 24);
    QVERIFY(after.bold() && after.italic() && after.underline() && after.strikeOut());
    QCOMPARE(color, QColor(0, 0x80, 0));
}

// Opens with a charset the new face may not cover, then changes the face and watches the script
// box, the sample and the resulting charset.
void TestFontDialog::scriptFollowsTheFace()
{
    const QString face = cyrillicFace();
    if (face.isEmpty())
        QSKIP("no installed face covers Latin and Cyrillic");
    TFontDialog d(nullptr);
    // The script box must show this charset as "Иврит", Hebrew.
    d.Font.Charset = 177;
    QString kept, afterFace, sample;
    QVERIFY(execute(d, [&](TFontDialogWindow *w) {
        waitActive(w);
        kept = w->scriptBox()->currentText();
        replaceText(w->faceEdit(), face);
        afterFace = w->scriptBox()->currentText();
        sample = w->sample()->text();
        press(Qt::Key_Return);
    }));
    QCOMPARE(kept, QStringLiteral("Иврит"));
    // A face that does cover Hebrew may keep the script, so nothing more is checked for it. For
    // any other face the choice must fall back to the Western script, and the sample text and the
    // charset with it.
    if (!QFontDatabase::writingSystems(face).contains(QFontDatabase::Hebrew)) {
        QCOMPARE(afterFace, QStringLiteral("Западноевропейский"));
        QCOMPARE(d.Font.Charset, ANSI_CHARSET);
        QCOMPARE(sample, QStringLiteral("AaBbYyZz"));
    }
}

// The test class is defined in this .cpp, so the moc output for it has to be included after it.
LISTRON_TEST_WIDGETS_MAIN(TestFontDialog)
#include "tst_fontdialog.moc"
