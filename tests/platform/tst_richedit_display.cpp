/*
 * Checks what a TRichEdit shows its user: the empty state, the fallback font, the wrapping of
 * unbroken words, the hidden scroll bars and the selection with and without focus. The wrapping
 * test is table driven: format helpers feed Segment lists, which travel through the test data into
 * the document. Each test builds its own widget, so none depends on another having run. Tests that
 * read pixels or wrapped lines wait for the window first.
 */
#include "common/testmain.h"
#include "common/widgets.h"
#include "platform/trichedit.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

// A stretch of text in one format. The test inserts a list of these with nothing between them, so
// a format can change in the middle of a word.
struct Segment
{
    QString text;
    QTextCharFormat format;
};

QTextCharFormat bold()
{
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    return f;
}

QTextCharFormat bigItalic()
{
    QTextCharFormat f;
    f.setFontItalic(true);
    f.setFontPointSize(14);
    return f;
}

// Names a single family, so a character that family lacks has to come from another face that Qt
// picks, with widths of its own.
QTextCharFormat faceWithoutCyrillic()
{
    QTextCharFormat f;
    f.setFontFamilies({QStringLiteral("Droid Sans Fallback")});
    f.setFontPointSize(11);
    return f;
}

QTextCharFormat redSerif()
{
    QTextCharFormat f;
    f.setForeground(QColor(Qt::red));
    f.setFontFamilies({QStringLiteral("DejaVu Serif")});
    return f;
}

/// A "word" with no break opportunity, repeated until it is several times the area's width.
QList<Segment> longWord(const QList<Segment> &unit)
{
    // With the 20 letters of the latin row this gives 500 characters without a space.
    QList<Segment> word;
    for (int i = 0; i < 25; ++i)
        word += unit;
    return word;
}

/// Red enough to be text drawn in red, antialiased edges included.
int reddish(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The bool adds 0 or 1. On white, a pixel covered four fifths by red is about (255,
            // 51, 51) and counts; one half covered, about (255, 128, 128), does not.
            n += c.red() > 150 && c.green() < 90 && c.blue() < 90;
        }
    return n;
}

}

Q_DECLARE_METATYPE(QList<Segment>)

class TestRichEditDisplay : public QObject
{
    Q_OBJECT

private slots:
    void startsEmptyWithItsLook();
    void fontFallsBackToASansFace();
    void longWordBreaksAtTheEdge_data();
    void longWordBreaksAtTheEdge();
    void neverShowsScrollBars();
    void selectionHiddenWithoutFocus();
};

void TestRichEditDisplay::startsEmptyWithItsLook()
{
    TRichEdit edit;
    edit.resize(200, 100);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QCOMPARE(edit.Text(), QString());
    // An empty document still holds one character, the separator that ends its only paragraph.
    QCOMPARE(edit.document()->characterCount(), 1);
    QVERIFY2(!edit.document()->isUndoAvailable(), "an empty area has something to undo");
    QCOMPARE(edit.Color(), clWindow);
    QCOMPARE(edit.frameShape(), QFrame::Box);
    QCOMPARE(edit.frameShadow(), QFrame::Plain);
    QCOMPARE(edit.frameWidth(), 1);
    QVERIFY(!edit.isReadOnly());

    const QImage image = testing::shot(&edit);
    // The point is the middle of the widget, clear of the frame and of the caret.
    QCOMPARE(image.pixelColor(100, 50), edit.palette().color(QPalette::Base));
    QCOMPARE(image.pixelColor(100, 50), QApplication::palette().color(QPalette::Base));
    edit.setColor(clYellow);
    QCOMPARE(testing::shot(&edit).pixelColor(100, 50), QColor(Qt::yellow));

    // Typing fills the undo history first; without it the last check would pass on a history that
    // was empty anyway.
    QTest::keyClicks(&edit, QStringLiteral("ab"));
    QVERIFY(edit.document()->isUndoAvailable());
    edit.setText(QStringLiteral(" "));
    QVERIFY2(!edit.document()->isUndoAvailable(), "a replaced content can be undone");
}

void TestRichEditDisplay::fontFallsBackToASansFace()
{
    TRichEdit edit;
    QCOMPARE(edit.Font().Name, QStringLiteral("MS Sans Serif"));
    // At 96 dots per inch the 8 points checked below are 10.67 pixels, which rounds to 11.
    QCOMPARE(edit.Font().Height, -11);
    // Font() keeps the name that was asked for, while QFontInfo tells which face the system really
    // supplies.
    const QFontInfo shown(edit.document()->defaultFont());
    QCOMPARE(shown.pointSize(), 8);
    QVERIFY(!shown.fixedPitch());
    if (QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif")))
        QCOMPARE(shown.family(), QStringLiteral("MS Sans Serif"));
    else if (QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")))
        QCOMPARE(shown.family(), QStringLiteral("Liberation Sans"));
    else
        QCOMPARE(shown.family(), QFontInfo(QFont(QStringLiteral("sans-serif"))).family());
}

void TestRichEditDisplay::longWordBreaksAtTheEdge_data()
{
    QTest::addColumn<QList<Segment>>("word");
    const QTextCharFormat plain;
    QTest::newRow("latin") << longWord({{"Supercalifragilistic", plain}});
    QTest::newRow("cyrillic") << longWord({{"Превысокомногорассмотрительствующий", plain}});
    QTest::newRow("cyrillic and latin") << longWord({{"Листрон", plain}, {"Editor", plain}, {"2012", plain}});
    QTest::newRow("cyrillic and latin in several formats")
        << longWord({{"Листрон", bold()}, {"Editor", plain}, {"ПРИВЕТ", bigItalic()},
                     {"world", redSerif()}, {"мир", plain}});
    QTest::newRow("cyrillic drawn by a fallback face")
        << longWord({{"Шрифт", faceWithoutCyrillic()}, {"font", faceWithoutCyrillic()}, {"ЖЖЖ", bold()}});
    // The script changes inside a segment here, with no format boundary to mark the place.
    QTest::newRow("scripts change inside one format")
        << longWord({{"abcЖЗИЙ", bigItalic()}, {"klmnУФХ", bold()}});
}

void TestRichEditDisplay::longWordBreaksAtTheEdge()
{
    QFETCH(QList<Segment>, word);
    TRichEdit edit;
    edit.resize(497, 425);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    // Once into the area's first document, and once into a document that replaces it, as
    // Open and New do.
    for (const bool replaced : {false, true}) {
        if (replaced)
            edit.setText(QString());
        QTextCursor cursor(edit.document());
        QString expected = QStringLiteral("Начало ");
        cursor.insertText(expected);
        for (const Segment &s : word) {
            cursor.insertText(s.text, s.format);
            expected += s.text;
        }
        QCOMPARE(edit.Text(), expected);

        QTextDocument *doc = edit.document();
        // The margin lies on both sides: a text width of 495 with a margin of 1 would leave 493.
        const qreal available = doc->textWidth() - 2 * doc->documentMargin();
        QVERIFY(available > 0 && available <= edit.viewport()->width());
        // The result is dropped; the call makes the layout place the paragraph's lines, which are
        // read next.
        doc->documentLayout()->blockBoundingRect(doc->firstBlock());
        const QTextLayout *layout = doc->firstBlock().layout();
        // Proves that the word wrapped at all, else the loop would have little to check.
        QVERIFY2(layout->lineCount() > 3, qPrintable(QString::number(layout->lineCount())));
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            QVERIFY2(line.naturalTextWidth() <= available + 0.5,
                     qPrintable(QStringLiteral("line %1 is %2 wide, the area %3")
                                    .arg(i).arg(line.naturalTextWidth()).arg(available)));
        }
        QVERIFY(doc->idealWidth() <= doc->textWidth() + 0.5);
    }
}

void TestRichEditDisplay::neverShowsScrollBars()
{
    TRichEdit edit;
    edit.resize(300, 120);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("строка %1 with a rather long tail that needs wrapping here").arg(i);
    edit.setText(lines.join(u'\n'));
    QTextCursor end(edit.document());
    end.movePosition(QTextCursor::End);
    edit.setTextCursor(end);
    QCoreApplication::processEvents();
    QVERIFY(!edit.verticalScrollBar()->isVisible());
    QVERIFY(!edit.horizontalScrollBar()->isVisible());
    // Equal widths mean that no room is set aside for a hidden bar either.
    QCOMPARE(edit.viewport()->width(), edit.width() - 2 * edit.frameWidth());
    // The caret still scrolls into view, only without a bar to show it.
    QVERIFY(edit.verticalScrollBar()->value() > 0);
}

void TestRichEditDisplay::selectionHiddenWithoutFocus()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new TRichEdit(&window);
    auto *other = new QLineEdit(&window);
    layout->addWidget(edit);
    layout->addWidget(other);
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    edit->setText(QStringLiteral("Выделенный red текст"));
    QTextCursor red(edit->document());
    // The first word and its space take positions 0 to 10, so 11 to 14 covers "red".
    red.setPosition(11);
    red.setPosition(14, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setForeground(QColor(Qt::red));
    red.mergeCharFormat(f);
    QTextCursor all(edit->document());
    all.select(QTextCursor::Document);
    edit->setTextCursor(all);

    // Taken from the Active group by name, so that each count looks for the same colour whatever
    // state the widget is in.
    const QColor highlight = edit->palette().color(QPalette::Active, QPalette::Highlight);
    const auto highlighted = [&] {
        const QImage image = testing::shot(edit->viewport());
        return testing::countColour(image, image.rect(), highlight);
    };

    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QVERIFY(highlighted() > 50);

    QMenu menu;
    menu.addAction(QStringLiteral("Цвет"));
    // popup() returns at once, where exec() would wait for the menu to close, so the area can be
    // pictured under an open menu.
    menu.popup(window.mapToGlobal(QPoint(10, 10)));
    QTRY_VERIFY(menu.isVisible());
    QVERIFY2(highlighted() > 50, "a menu over the area hides the selection");
    menu.close();

    other->setFocus();
    QTRY_VERIFY(!edit->hasFocus());
    // The selection is hidden, not dropped: no highlight is painted and the red word shows its own
    // colour, yet the cursor keeps its range and focus brings the highlight back.
    QCOMPARE(highlighted(), 0);
    const QImage unfocused = testing::shot(edit->viewport());
    QVERIFY2(reddish(unfocused) > 0, "the selected red word lost its colour");
    QVERIFY(edit->textCursor().hasSelection());

    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QVERIFY(highlighted() > 50);
}

LISTRON_TEST_MAIN(TestRichEditDisplay)
#include "tst_richedit_display.moc"
