/*
 * Checks the font, text colour and background commands by answering their dialogs and looking at
 * the result. A test arms an answer for the next dialog of a given class, triggers the menu
 * action, then compares character formats, resolved looks or painted pixels. The area's own font
 * and colours apply wherever a character has none, so many checks separate what belongs to the
 * text from what belongs to the area. The dialogs keep their last confirmed choice in the form,
 * and that memory is tested along with the visible effect.
 */
#include "Unit1.h"
#include "common/forms.h"
#include "common/modal.h"
#include "common/testrun.h"
#include "common/widgets.h"
#include "platform/tfontdialog_window.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

using testing::ModalWatch;
using testing::formatAt;
using testing::makeForm;

namespace {

/// Confirms the colour dialog with color; the colour it opened with lands in shown.
void confirmColor(const QColor &color, QColor *shown = nullptr)
{
    // The answer runs after this function has returned, so the colour and the pointer are captured
    // by value. What shown points to must still exist when the dialog opens. The opening colour is
    // read before it is replaced.
    ModalWatch::onNext<QColorDialog>([color, shown](QColorDialog *d) {
        if (shown)
            *shown = d->currentColor();
        d->setCurrentColor(color);
        d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
}

void cancelColor(QColor *shown = nullptr)
{
    ModalWatch::onNext<QColorDialog>([shown](QColorDialog *d) {
        if (shown)
            *shown = d->currentColor();
        // A different colour is picked before Escape, so a command that applied the dialog's
        // colour despite the cancel would be noticed.
        d->setCurrentColor(Qt::magenta);
        QTest::keyClick(d, Qt::Key_Escape);
    });
}

struct FontChoice
{
    QString face;
    int size = 8;
    // A row in the style list, not a style value: row 2, for example, is expected to give bold
    // without italics.
    int styleRow = 0;
    bool underline = false;
    bool strikeOut = false;
    // A row in the colour list: the tests expect row 1 to give dark red, 0x80 0 0, and row 9 to
    // give clRed.
    int colorRow = 0;
};

void chooseFont(const FontChoice &choice, bool confirm = true)
{
    ModalWatch::onNext<TFontDialogWindow>([choice, confirm](TFontDialogWindow *w) {
        w->faceEdit()->setText(QString());
        // Typing makes the line edit emit textEdited, which setText() doesn't, so the dialog sees
        // the same signals as with a real user.
        QTest::keyClicks(w->faceEdit(), choice.face);
        w->styleList()->setCurrentRow(choice.styleRow);
        // With everything selected the digits replace the old size; otherwise typing 16 over an 8
        // could leave 168.
        w->sizeEdit()->selectAll();
        QTest::keyClicks(w->sizeEdit(), QString::number(choice.size));
        w->underlineBox()->setChecked(choice.underline);
        w->strikeOutBox()->setChecked(choice.strikeOut);
        w->colorBox()->setFocus();
        // Home makes the count start from the first row whatever was selected before, so colorRow
        // 9 means nine presses of Down.
        QTest::keyClick(w->colorBox(), Qt::Key_Home);
        for (int i = 0; i < choice.colorRow; ++i)
            QTest::keyClick(w->colorBox(), Qt::Key_Down);
        if (confirm)
            w->okButton()->click();
        else
            QTest::keyClick(w, Qt::Key_Escape);
    });
}

void pickFile(const QString &path)
{
    testing::answerFileDialog(path);
}

// Finds the first installed family that supports the writing system and has the wanted pitch, or
// returns an empty string when there is none. Names ending in a bracket are passed over: Qt writes
// "family [foundry]" when several foundries supply one family, and such a name would not match a
// plain family name in later comparisons.
QString installedFace(QFontDatabase::WritingSystem system, bool fixed)
{
    const QStringList families = QFontDatabase::families(system);
    for (const QString &f : families) {
        if (!f.endsWith(QLatin1Char(']')) && !QFontDatabase::isPrivateFamily(f)
            && QFontDatabase::isFixedPitch(f) == fixed)
            return f;
    }
    return {};
}

/// What a character looks like: its format resolved against the area's font and text colour.
struct Look
{
    QString family;
    qreal size;
    bool bold, italic, underline, strikeOut;
    QColor color;
    bool operator==(const Look &) const = default;
};

QDebug operator<<(QDebug d, const Look &l)
{
    // Puts the caller's spacing back on return, since nospace() below changes it.
    QDebugStateSaver saver(d);
    return d.nospace() << "Look(" << l.family << ", " << l.size << "pt, bold " << l.bold << ", italic "
                       << l.italic << ", underline " << l.underline << ", strike-out " << l.strikeOut
                       << ", " << l.color.name() << ")";
}

Look lookAt(const TRichEdit *edit, int position)
{
    const QTextCharFormat f = formatAt(edit, position);
    // Attributes set on the character win and the rest come from the document's default font.
    // Colour works likewise, falling back to the area's palette when the format has no foreground.
    const QFont font = f.font().resolve(edit->document()->defaultFont());
    const QColor color = f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color()
                                                                     : edit->palette().color(QPalette::Text);
    // The first listed family is what counts; the single family name is used when the list is
    // empty.
    return {font.families().value(0, font.family()), font.pointSizeF(), font.bold(), font.italic(),
            font.underline(), font.strikeOut(), color};
}

QImage areaImage(TRichEdit *edit)
{
    // Dropping focus keeps the blinking caret out of the picture, and the zero wait lets pending
    // events run before the grab. RGB32 pixels are opaque, so they can be compared directly with
    // qRgb() values.
    edit->clearFocus();
    QTest::qWait(0);
    return edit->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Selects the characters from `from` up to but not including `to`, with the caret at `to`. Equal
// positions just place the caret.
void select(TRichEdit *edit, int from, int to)
{
    QTextCursor c(edit->document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
}

} // namespace

class TestFormatCommands : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void firstUseDefaultsIgnoreTheArea();
    void colourMemoryIsShared_data();
    void colourMemoryIsShared();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void colourChangesExactlyTheSelection();
    void colourWithoutSelectionColoursTypedText_data();
    void colourWithoutSelectionColoursTypedText();
    void fontRestylesPlainTextAndKeepsOwnAttributes();
    void fontEffectsAreShown_data();
    void fontEffectsAreShown();
    void backgroundStaysWithTheArea();
    void savedDocumentOpensLookingTheSame();
};

void TestFormatCommands::cleanup()
{
    QTRY_VERIFY(!QApplication::activeModalWidget());
    testing::verifyNoWindowLeft();
}

// Neither dialog is filled from the text under the caret: both open with their own memory.
void TestFormatCommands::firstUseDefaultsIgnoreTheArea()
{
    auto form = makeForm();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("red-serif.rtf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Font, size, weight and colour all differ from the expected defaults. RTF counts font size in
    // half points, so fs48 is 24 points. A dialog filled from the selected text would show those
    // values instead of black and size 8.
    file.write("{\\rtf1\\ansi{\\fonttbl{\\f0 Serif;}}{\\colortbl;\\red255\\green0\\blue0;}"
               "\\f0\\fs48\\b\\cf1 big red\\par}");
    file.close();
    pickFile(path);
    form->N3->trigger();
    QCOMPARE(form->RichEdit1->Text().trimmed(), QStringLiteral("big red"));
    select(form->RichEdit1, 1, 5);

    QColor shown;
    cancelColor(&shown);
    form->N7->trigger();
    QCOMPARE(shown, QColor(Qt::black));

    QString face, size, style;
    // Capturing by reference works here because the dialog opens inside the trigger() below, while
    // these strings still exist.
    ModalWatch::onNext<TFontDialogWindow>([&](TFontDialogWindow *w) {
        face = w->faceEdit()->text();
        size = w->sizeEdit()->text();
        style = w->styleEdit()->text();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    form->N6->trigger();
    QCOMPARE(face, QStringLiteral("MS Sans Serif"));
    QCOMPARE(size, QStringLiteral("8"));
    QCOMPARE(style, QStringLiteral("обычный"));
    QCOMPARE(form->RichEdit1->Font(), TFont{});
}

void TestFormatCommands::colourMemoryIsShared_data()
{
    QTest::addColumn<bool>("backgroundFirst");
    QTest::newRow("background-then-colour") << true;
    QTest::newRow("colour-then-background") << false;
}

void TestFormatCommands::colourMemoryIsShared()
{
    QFETCH(bool, backgroundFirst);
    auto form = makeForm();
    QAction *first = backgroundFirst ? form->N8 : form->N7;
    QAction *second = backgroundFirst ? form->N7 : form->N8;
    const QColor chosen(0x20, 0x90, 0xC0);
    confirmColor(chosen);
    first->trigger();
    QColor shown;
    cancelColor(&shown);
    second->trigger();
    QCOMPARE(shown, chosen);
    // TColor holds blue in the high byte and red in the low one, so this colour is stored as
    // 0xC09020.
    QCOMPARE(form->ColorDialog1->Color, fromQColor(chosen));
}

void TestFormatCommands::cancelChangesNothing_data()
{
    QTest::addColumn<int>("command");
    // The numbers match those in the names of the actions triggered.
    QTest::newRow("font") << 6;
    QTest::newRow("colour") << 7;
    QTest::newRow("background") << 8;
}

void TestFormatCommands::cancelChangesNothing()
{
    QFETCH(int, command);
    auto form = makeForm();
    TRichEdit *edit = form->RichEdit1;
    edit->setText(QStringLiteral("some text"));
    select(edit, 2, 6);
    // Confirms a colour first, so the memory holds something other than its default. A cancel that
    // reset it would otherwise go unnoticed.
    confirmColor(QColor(0x11, 0x22, 0x33));
    form->N7->trigger();
    const TColor remembered = form->ColorDialog1->Color;
    const auto customColors = form->ColorDialog1->CustomColors;
    const TFont rememberedFont = form->FontDialog1->Font;
    const QString html = edit->document()->toHtml();
    const TFont areaFont = edit->Font();
    const TColor background = edit->Color();
    const QImage before = areaImage(edit);

    if (command == 6) {
        // Asks for large, underlined, struck-out red text, so a choice that slipped through the
        // cancel would change the font memory, the area or the picture.
        chooseFont({installedFace(QFontDatabase::Latin, false), 20, 3, true, true, 9}, false);
        form->N6->trigger();
    } else {
        cancelColor();
        (command == 7 ? form->N7 : form->N8)->trigger();
    }
    QCOMPARE(form->ColorDialog1->Color, remembered);
    QVERIFY(form->ColorDialog1->CustomColors == customColors);
    QCOMPARE(form->FontDialog1->Font, rememberedFont);
    QCOMPARE(edit->document()->toHtml(), html);
    QCOMPARE(edit->Font(), areaFont);
    QCOMPARE(edit->Color(), background);
    QCOMPARE(areaImage(edit), before);
}

void TestFormatCommands::colourChangesExactlyTheSelection()
{
    auto form = makeForm();
    TRichEdit *edit = form->RichEdit1;
    edit->setText(QStringLiteral("plain bold red tail"));
    QTextCursor c(edit->document());
    c.setPosition(6);
    c.setPosition(10, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setFontItalic(true);
    bold.setFontPointSize(14);
    bold.setFontFamilies({QStringLiteral("Serif")});
    c.mergeCharFormat(bold);
    c.setPosition(11);
    c.setPosition(14, QTextCursor::KeepAnchor);
    QTextCharFormat red;
    red.setForeground(QColor(Qt::red));
    red.setFontUnderline(true);
    c.mergeCharFormat(red);

    const int length = edit->Text().size();
    QList<QTextCharFormat> before;
    for (int i = 0; i < length; ++i)
        before << formatAt(edit, i);

    // Characters 3 to 12 are selected. They take in the end of "plain", all of "bold" at 6 to 9
    // and the first two letters of "red", which starts at 11. The d at 13 must stay red, which
    // catches an error of one at the edge.
    const int from = 3, to = 13;
    select(edit, from, to);
    const QColor blue(0, 0, 0xFF);
    confirmColor(blue);
    form->N7->trigger();

    for (int i = 0; i < length; ++i) {
        QTextCharFormat now = formatAt(edit, i);
        const QByteArray where = QByteArray::number(i);
        if (i >= from && i < to) {
            QVERIFY2(now.hasProperty(QTextFormat::ForegroundBrush), where);
            QCOMPARE(now.foreground().color(), blue);
            // Starts from the character's earlier format and changes the foreground alone, so
            // losing bold, size, family or underline fails the comparison.
            QTextCharFormat expected = before[i];
            expected.setForeground(blue);
            QVERIFY2(now == expected, where);
        } else {
            QVERIFY2(now == before[i], where);
        }
    }
    QCOMPARE(edit->SelAttributes().Color(), fromQColor(blue));
    QCOMPARE(edit->textCursor().selectionStart(), from);
    QCOMPARE(edit->textCursor().selectionEnd(), to);
}

void TestFormatCommands::colourWithoutSelectionColoursTypedText_data()
{
    QTest::addColumn<int>("caret");
    QTest::newRow("at-the-end") << 5;
    QTest::newRow("inside-a-word") << 2;
    QTest::newRow("at-the-start") << 0;
}

void TestFormatCommands::colourWithoutSelectionColoursTypedText()
{
    QFETCH(int, caret);
    auto form = makeForm();
    TRichEdit *edit = form->RichEdit1;
    edit->setText(QStringLiteral("hello"));
    edit->setFocus();
    select(edit, caret, caret);
    const QColor green(0, 0x80, 0);
    confirmColor(green);
    form->N7->trigger();
    form->activateWindow();
    // Activation and focus arrive from the window system with a delay, so both are awaited before
    // typing.
    QTRY_VERIFY(form->isActiveWindow());
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClicks(edit, QStringLiteral("XY"));

    QCOMPARE(edit->Text(), QStringLiteral("hello").insert(caret, QStringLiteral("XY")));
    // Five letters plus the two typed ones. With the caret at 2 the text becomes "heXYllo":
    // positions 2 and 3 must be green, and the others must have no foreground of their own.
    for (int i = 0; i < 7; ++i) {
        const bool typed = i == caret || i == caret + 1;
        const QTextCharFormat f = formatAt(edit, i);
        QVERIFY2(f.hasProperty(QTextFormat::ForegroundBrush) == typed, QByteArray::number(i));
        if (typed)
            QCOMPARE(f.foreground().color(), green);
    }
}

void TestFormatCommands::fontRestylesPlainTextAndKeepsOwnAttributes()
{
    const QString face = installedFace(QFontDatabase::Cyrillic, false);
    const QString fileFace = installedFace(QFontDatabase::Latin, true);
    if (face.isEmpty() || fileFace.isEmpty())
        QSKIP("needs an installed variable-pitch Cyrillic face and a fixed-pitch face");
    auto form = makeForm();
    TRichEdit *edit = form->RichEdit1;
    edit->setText(QStringLiteral("plain text"));
    // Colours the first two letters explicitly. After the font command below they must take the
    // new face, size and effects but stay blue, while position 3 takes the font's red.
    select(edit, 0, 2);
    const QColor blue(0, 0, 0xFF);
    confirmColor(blue);
    form->N7->trigger();

    chooseFont({face, 16, 2, true, false, 9});
    form->N6->trigger();
    TFont expected;
    expected.Name = face;
    expected.setSize(16);
    expected.Style = unsigned(TFontStyle::fsBold) | unsigned(TFontStyle::fsUnderline);
    expected.Color = clRed;
    // Variable pitch follows from the face, which was chosen as not fixed-pitch.
    expected.Pitch = TFontPitch::fpVariable;
    QCOMPARE(form->FontDialog1->Font, expected);
    QCOMPARE(edit->Font(), expected);

    const QColor red(0xFF, 0, 0);
    QCOMPARE(lookAt(edit, 0), (Look{face, 16, true, false, true, false, blue}));
    QCOMPARE(lookAt(edit, 3), (Look{face, 16, true, false, true, false, red}));
    TFont windowFont;
    windowFont.Name = fileFace;
    windowFont.setSize(30);
    // Changing the window's font must not reach the area once the area has a font of its own.
    form->setFont(windowFont);
    QCOMPARE(lookAt(edit, 3), (Look{face, 16, true, false, true, false, red}));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("own.rtf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\\rtf1\\ansi{\\fonttbl{\\f0 " + fileFace.toLatin1() + ";}}\\f0\\fs40 fixed\\par}");
    file.close();
    pickFile(path);
    form->N3->trigger();
    QCOMPARE(edit->Text().trimmed(), QStringLiteral("fixed"));
    // The file sets a face and fs40, that is 20 points, and both win over the area's font. It
    // names no colour, so the red chosen earlier shows through.
    const Look fromFile = lookAt(edit, 1);
    QCOMPARE(fromFile.family, fileFace);
    QCOMPARE(fromFile.size, 20.0);
    QCOMPARE(fromFile.color, red);

    // A new document has no formatting of its own and falls back to the chosen font, not to that
    // of the file just closed.
    form->N2->trigger();
    QCOMPARE(lookAt(edit, 0), (Look{face, 16, true, false, true, false, red}));
}

void TestFormatCommands::fontEffectsAreShown_data()
{
    QTest::addColumn<bool>("underline");
    QTest::addColumn<bool>("strikeOut");
    QTest::newRow("underline") << true << false;
    QTest::newRow("strike-out") << false << true;
}

// The font's underline, strike-out and colour reach text that has none of its own on screen,
// not only in the document's properties.
void TestFormatCommands::fontEffectsAreShown()
{
    QFETCH(bool, underline);
    QFETCH(bool, strikeOut);
    const QString face = installedFace(QFontDatabase::Latin, false);
    auto plain = makeForm();
    auto styled = makeForm();
    for (TForm1 *form : {plain.get(), styled.get()}) {
        form->RichEdit1->setText(QStringLiteral("Effects are painted"));
        // Both forms get the same face, size and colour and differ in the effect under test, so
        // any difference between the pictures comes from the line.
        const bool effects = form == styled.get();
        chooseFont({face, 18, 0, effects && underline, effects && strikeOut, 9});
        form->N6->trigger();
    }
    const QImage without = areaImage(plain->RichEdit1);
    const QImage with = areaImage(styled->RichEdit1);
    QVERIFY(with != without);

    int redWithout = 0, redWith = 0;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            // Counts pixels of exactly the font's red, with each comparison adding 0 or 1. Blended
            // pixels at glyph edges are left out, and the margin of 50 below keeps a stray pixel
            // or two from passing as a line.
            redWithout += without.pixel(x, y) == qRgb(0xFF, 0, 0);
            redWith += with.pixel(x, y) == qRgb(0xFF, 0, 0);
        }
    }
    QVERIFY2(redWithout > 0, "plain text is painted in the font's colour");
    QVERIFY2(redWith > redWithout + 50, "the line adds pixels of the font's colour");
}

void TestFormatCommands::backgroundStaysWithTheArea()
{
    auto form = makeForm();
    TRichEdit *edit = form->RichEdit1;
    const QColor background(0x12, 0x34, 0x56);
    confirmColor(background);
    form->N8->trigger();
    // The bytes 12 34 56 appear reversed because TColor keeps red lowest.
    QCOMPARE(edit->Color(), TColor(0x563412));
    QCOMPARE(edit->viewport()->palette().color(QPalette::Base), background);
    // This point lies well away from the short text, so it shows the bare background.
    QCOMPARE(areaImage(edit).pixel(400, 400), background.rgb());

    form->N2->trigger();
    QCOMPARE(edit->Color(), TColor(0x563412));
    QCOMPARE(areaImage(edit).pixel(400, 400), background.rgb());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("background.rtf"));
    QTest::keyClicks(edit, QStringLiteral("text"));
    pickFile(path);
    form->N4->trigger();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    QVERIFY(saved.startsWith("{\\rtf1"));
    // The same colour in decimal, as an RTF colour table would list it. The background belongs to
    // the area and must not be written to the file.
    QVERIFY2(!saved.contains("\\red18\\green52\\blue86"), saved.constData());

    auto other = makeForm();
    other->RichEdit1->setText(QStringLiteral("replaced"));
    pickFile(path);
    form->N3->trigger();
    QCOMPARE(edit->Text().trimmed(), QStringLiteral("text"));
    QCOMPARE(edit->Color(), TColor(0x563412));
    QCOMPARE(areaImage(edit).pixel(400, 400), background.rgb());

    pickFile(path);
    other->N3->trigger();
    // The second form opens the same file and keeps the default background, while the first kept
    // its own. Opening therefore neither brings a background nor resets one.
    QCOMPARE(other->RichEdit1->Color(), clWindow);
}

void TestFormatCommands::savedDocumentOpensLookingTheSame()
{
    const QString face = installedFace(QFontDatabase::Cyrillic, false);
    if (face.isEmpty())
        QSKIP("needs an installed Cyrillic face");
    auto form = makeForm();
    TRichEdit *edit = form->RichEdit1;
    edit->setText(QStringLiteral("Привет, мир and world"));
    chooseFont({face, 14, 3, true, false, 1});
    form->N6->trigger();
    // Positions 8 to 10 are the word "мир", which gets a colour of its own on top of the dark red
    // chosen with the font.
    select(edit, 8, 11);
    confirmColor(QColor(0, 0, 0xFF));
    form->N7->trigger();
    // Clears the selection, since its highlight would be painted into the picture compared at the
    // end.
    select(edit, 0, 0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("look.rtf"));
    pickFile(path);
    form->N4->trigger();

    // This form isn't given the chosen font, so the face, size, effects and both colours have to
    // come from the file, including those that belonged to the first form's area and not to its
    // text.
    auto reopened = makeForm();
    pickFile(path);
    reopened->N3->trigger();
    TRichEdit *again = reopened->RichEdit1;
    QCOMPARE(again->Text(), edit->Text());
    for (int i = 0; i < edit->Text().size(); ++i)
        QCOMPARE(lookAt(again, i), lookAt(edit, i));
    QCOMPARE(lookAt(again, 9).color, QColor(0, 0, 0xFF));
    QCOMPARE(lookAt(again, 0).color, QColor(0x80, 0, 0));
    QCOMPARE(areaImage(again), areaImage(edit));
}

LISTRON_TEST_WIDGETS_MAIN(TestFormatCommands)
#include "tst_format_commands.moc"
