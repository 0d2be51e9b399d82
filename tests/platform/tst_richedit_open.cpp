/*
 * Tests how a rich edit area shows the start of a long RTF file while the rest is still being
 * read. Generated RTF is saved to a temporary file and loaded through the area's Lines(), while an
 * event filter on the viewport clones the document at each paint. Those clones are then compared,
 * as text and as pixels, with the same bytes read straight through rtf::readRtf. A second test
 * calls showFirstPart and dropFirstPart directly to check that dropping restores the earlier
 * document, caret and scroll position.
 */
#include "common/files.h"
#include "common/testmain.h"
#include "common/widgets.h"
#include "platform/trichedit.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>
#include <vector>

namespace {

// Text has no branch of its own in document(), so the ordinary paragraphs then follow the header
// directly.
enum Start { Text, Table, Picture, TextBox };

// Paragraphs of text in a few fonts, sizes and colours, about bytes of RTF in all, after what
// start puts first.
QByteArray document(qsizetype bytes, Start start)
{
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}"
                     "{\\colortbl;\\red200\\green0\\blue0;}\n";
    // The two rows put their first cell edge at different places, 2000 and 1000, so the columns
    // don't line up.
    if (start == Table)
        rtf += "\\trowd\\cellx2000\\cellx4000\\pard\\intbl one\\cell two\\cell\\row"
               "\\trowd\\cellx1000\\cellx4000\\pard\\intbl three\\cell {\\b four}\\cell\\row\n";
    // The goal sizes are in twips, 1440 to the inch: 720 by 480 is 1/2 by 1/3 inch, the same 3:2
    // shape as the 24 by 16 image.
    if (start == Picture) {
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        rtf += "\\pard A picture {\\pict\\picwgoal720\\pichgoal480\\pngblip " + png.toHex() + "} in text.\\par\n";
    }
    if (start == TextBox)
        rtf += "\\pard{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright2000\\shpbottom1000{\\shptxt\\pard In a box.\\par}}}Anchor.\\par\n";
    // The size is checked before each addition, so the result passes bytes by at most one addition
    // and the closing brace. Numbering makes paragraphs distinct: i = 0 gives "Paragraph 0", 1
    // "Centred 1", 2 "Indented 2" with an empty paragraph after it.
    for (int i = 0; rtf.size() < bytes; ++i) {
        const QByteArray n = QByteArray::number(i);
        rtf += i % 3 == 0 ? "\\pard\\plain\\f0\\fs20 Paragraph " + n + " has {\\b bold} and {\\cf1\\i red} words.\\par\n"
             : i % 3 == 1 ? "\\pard\\plain\\qc\\f1\\fs28 Centred " + n + ", a little bigger.\\par\n"
                          : "\\pard\\plain\\li720 Indented " + n + "\\par\\pard\\plain\\par\n";
    }
    return rtf + "}";
}

// What the area paints while a file is read, with the document in it at the time.
class PaintsWhileReading : public QObject
{
public:
    PaintsWhileReading(TRichEdit &edit) : m_edit(edit) { edit.viewport()->installEventFilter(this); }
    struct Paint
    {
        // Turns null when the painted document is deleted, which is how the test sees that the
        // temporary one is gone.
        QPointer<QTextDocument> doc;
        // A clone without a parent, owned here, so its text outlives the document that was
        // painted.
        std::shared_ptr<QTextDocument> copy;
    };
    std::vector<Paint> paints;
    // Paints are recorded only while this is set, which keeps out those from showing the window or
    // taking pictures of it.
    bool reading = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The filter runs before the viewport handles the event, so the clone holds what is about
        // to be painted.
        if (reading && event->type() == QEvent::Paint)
            paints.push_back({m_edit.document(), std::shared_ptr<QTextDocument>(m_edit.document()->clone())});
        // The event is passed on, so the area still paints normally.
        return false;
    }

private:
    TRichEdit &m_edit;
};

} // namespace

class TestRichEditOpen : public QObject
{
    Q_OBJECT

private slots:
    // A flash time of 0 stops the caret blinking; otherwise two pictures of the same text could
    // differ by the caret alone.
    void initTestCase() { QApplication::setCursorFlashTime(0); }
    void openShowsTheBeginningFirst_data();
    void openShowsTheBeginningFirst();
    void droppedFirstPartBringsBackWhatWasShown();
};

void TestRichEditOpen::openShowsTheBeginningFirst_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("shown");

    QTest::newRow("long document") << document(1200 * 1024, Text) << true << true;
    QTest::newRow("hidden area") << document(1200 * 1024, Text) << false << false;
    // At 614400 bytes no early paint is expected, against one at 1228800, so both sides of the
    // size limit are covered.
    QTest::newRow("short document") << document(600 * 1024, Text) << true << false;
    QTest::newRow("tables at the start") << document(1200 * 1024, Table) << true << true;
    QTest::newRow("picture at the start") << document(1200 * 1024, Picture) << true << true;
    QTest::newRow("text box at the start") << document(1200 * 1024, TextBox) << true << false;
}

// A long document's beginning is painted while the rest is read, exactly as the whole document
// then shows it; the area then holds the whole document, with nothing to undo, and the copy shown
// is gone. Nothing else is ever shown.
void TestRichEditOpen::openShowsTheBeginningFirst()
{
    QFETCH(QByteArray, rtf);
    QFETCH(bool, visible);
    QFETCH(bool, shown);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("long.rtf"));
    QVERIFY(testing::writeBytes(file, rtf));
    TRichEditDocument expected;
    QVERIFY(rtf::readRtf(rtf, expected).ok());

    TRichEdit edit;
    edit.resize(420, 300);
    edit.setText(QStringLiteral("Before"));
    if (visible) {
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
    }
    QPointer<QTextDocument> before = edit.document();
    PaintsWhileReading watch(edit);
    watch.reading = true;
    edit.Lines().LoadFromFile(file);
    watch.reading = false;

    // Loading replaces the document object rather than refilling it, so the old one must be
    // deleted by now.
    QVERIFY(!before);
    QCOMPARE(edit.document()->toPlainText(), expected.toPlainText());
    QCOMPARE(edit.document()->blockCount(), expected.blockCount());
    QVERIFY(!edit.document()->isUndoAvailable() && !edit.document()->isRedoAvailable());
    QCOMPARE(int(watch.paints.size()), shown ? 1 : 0);
    if (!shown)
        return;
    // A reference into the vector, valid because reading is off and the later paints add nothing
    // to it.
    const PaintsWhileReading::Paint &first = watch.paints.front();
    QVERIFY2(!first.doc, "the copy shown while reading is left over");
    const QString part = first.copy->toPlainText();
    // The part must at least fill the first screen, yet be shorter than the whole, or nothing was
    // shown early.
    QVERIFY(part.size() >= edit.firstScreenCharacters());
    QVERIFY(part.size() < expected.toPlainText().size());
    QVERIFY(expected.toPlainText().startsWith(part));
    // Shown again, it looks as the whole document does.
    const QImage whole = testing::shot(edit.viewport());
    // The picture of the whole document has to be taken before this call, which puts the part in
    // its place.
    edit.showFirstPart(*first.copy);
    QCOMPARE(edit.document()->toPlainText(), part);
    QVERIFY2(testing::shot(edit.viewport()) == whole, "the beginning looked otherwise than the whole document");
    edit.dropFirstPart();
    QCOMPARE(edit.document()->toPlainText(), expected.toPlainText());
}

// When the read fails after its beginning was shown, the area shows what it showed before, with
// its caret and scrolling, and the copy is gone. An area that can't show it keeps its document.
void TestRichEditOpen::droppedFirstPartBringsBackWhatWasShown()
{
    TRichEdit edit;
    edit.resize(300, 120);
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("Line %1 of what was there\n").arg(i);
    edit.setText(text);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QTextCursor caret(edit.document());
    caret.setPosition(text.indexOf(u"Line 40"));
    edit.setTextCursor(caret);
    edit.ensureCursorVisible();
    const int scrolled = edit.verticalScrollBar()->value();
    // With no scrolling at the start, the later check that it is restored would prove nothing.
    QVERIFY(scrolled > 0);
    QPointer<QTextDocument> before = edit.document();

    QTextDocument part;
    part.setPlainText(QStringLiteral("The beginning\nof another"));
    edit.showFirstPart(part);
    QPointer<QTextDocument> shownPart = edit.document();
    // The area shows a copy of its own, so part stays with the caller.
    QVERIFY(shownPart != before && shownPart != &part);
    QCOMPARE(shownPart->toPlainText(), part.toPlainText());
    QCOMPARE(edit.verticalScrollBar()->value(), 0);
    edit.dropFirstPart();
    QVERIFY(!shownPart);
    QCOMPARE(edit.document(), before.data());
    QCOMPARE(edit.document()->toPlainText(), text);
    QCOMPARE(edit.textCursor().position(), text.indexOf(u"Line 40"));
    QCOMPARE(edit.verticalScrollBar()->value(), scrolled);
    // With no first part on show, a second drop changes nothing.
    edit.dropFirstPart();
    QCOMPARE(edit.document(), before.data());

    edit.hide();
    edit.showFirstPart(part);
    QCOMPARE(edit.document(), before.data());
}

LISTRON_TEST_MAIN(TestRichEditOpen)
#include "tst_richedit_open.moc"
