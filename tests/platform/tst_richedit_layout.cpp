#include "common/testmain.h"
#include "common/widgets.h"
#include "platform/trichedit.h"
#include "platform/trichedit_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QInputMethodQueryEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using Fill = std::function<void(QTextCursor &)>;

// Weight and slant are set even when they are plain, so they don't depend on the text before. The
// family is set only when one is given; otherwise the document's default font supplies it.
QTextCharFormat charFormat(qreal points, bool bold = false, bool italic = false, const char *family = nullptr)
{
    QTextCharFormat f;
    f.setFontPointSize(points);
    f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(italic);
    if (family)
        f.setFontFamilies({QString::fromLatin1(family)});
    return f;
}

// Repeatable filler: the same arguments give the same text, which the comparison of two documents
// relies on. The step of 7 shares no factor with the 15 words, so each word comes once before any
// repeats. prose(3, 1) picks entries 1, 8 and 0. The seed must not be negative, or the index could
// be.
QString prose(int words, int seed)
{
    static const char *vocabulary[] = {"Листрон", "editor", "строка", "of", "the", "paragraph",
                                       "переносится", "at", "ширине", "area", "и", "wraps",
                                       "Превысокомногорассмотрительствующий", "a", "word"};
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << QString::fromUtf8(vocabulary[(i * 7 + seed) % 15]);
    return out.join(u' ');
}

// A new document already has one empty paragraph, so at position 0 that one is formatted instead
// of a second being added. An empty paragraph therefore cannot come first: the position would
// still be 0, and the next call would take the same paragraph over.
void paragraph(QTextCursor &c, const QTextBlockFormat &block, const QList<std::pair<QString, QTextCharFormat>> &runs)
{
    if (c.position() > 0)
        c.insertBlock(block);
    else
        c.setBlockFormat(block);
    for (const auto &[text, format] : runs)
        c.insertText(text, format);
}

// Makes a document owned by the caller. Two calls with the same Fill must give equal content, so
// font, margin and wrapping are set here and not left to the tests.
std::unique_ptr<QTextDocument> build(const Fill &fill)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(QFont(QStringLiteral("Liberation Sans"), 8));
    doc->setDocumentMargin(1);
    QTextOption option = doc->defaultTextOption();
    // Breaks between words where it can, and inside a word only when the word doesn't fit on a
    // line by itself.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    QTextCursor c(doc.get());
    fill(c);
    return doc;
}

// Two pictures that should be the same but are not, kept for a look in a folder of their own (the
// rows of one function run beside each other); what it says goes at the end of the failure.
QString keepImages(const QImage &ours, const QImage &qt)
{
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *tag = QTest::currentDataTag())
        name += u'-' + QString::fromUtf8(tag);
    for (QChar &c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-')
            c = u'_';
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/listron-layout-%1-XXXXXX").arg(name.left(80)));
    if (!dir.isValid())
        return QStringLiteral(" (the pictures could not be kept: %1)").arg(dir.errorString());
    dir.setAutoRemove(false);
    const QString oursPath = dir.filePath(QStringLiteral("ours.png")), qtPath = dir.filePath(QStringLiteral("qt.png"));
    if (!ours.save(oursPath) || !qt.save(qtPath))
        return QStringLiteral(" (the pictures could not be written to %1)").arg(dir.path());
    return QStringLiteral(" (ours: %1, Qt's: %2)").arg(oursPath, qtPath);
}

QImage render(QTextDocument &doc, int selStart, int selEnd, int cursor)
{
    const QSizeF size = doc.documentLayout()->documentSize();
    // int() cuts the fraction off and the 2 more than makes up for it: a width of 495.4 gives an
    // image 497 wide.
    QImage image(QSize(int(size.width()) + 2, int(size.height()) + 2), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QAbstractTextDocumentLayout::PaintContext context;
    context.cursorPosition = cursor;
    QAbstractTextDocumentLayout::Selection selection;
    selection.cursor = QTextCursor(&doc);
    // The first call sets the anchor and the position together; the second moves the position
    // alone, which leaves the range selected.
    selection.cursor.setPosition(selStart);
    selection.cursor.setPosition(selEnd, QTextCursor::KeepAnchor);
    selection.format.setBackground(Qt::darkBlue);
    selection.format.setForeground(Qt::white);
    context.selections << selection;
    doc.documentLayout()->draw(&p, context);
    return image;
}

// The lines of block as its document's layout holds them: positions in the paragraph, places
// relative to the paragraph's layout position (the area's layout may hold a long paragraph's
// lines in pieces).
QString describeLines(const QTextBlock &block, bool widths = true)
{
    QStringList out;
    auto *lazy = qobject_cast<LazyTextLayout *>(block.document()->documentLayout());
    const int count = lazy ? lazy->lineCount(block) : block.layout()->lineCount();
    for (int i = 0; i < count; ++i) {
        int offset = 0;
        QPointF origin;
        const QTextLine line = lazy ? lazy->lineAt(block, i, &offset, &origin) : block.layout()->lineAt(i);
        const qreal y = line.y() + (lazy ? origin.y() - block.layout()->position().y() : 0);
        out << QStringLiteral("%1+%2@(%3,%4)w%5h%6")
                   .arg(offset + line.textStart()).arg(line.textLength()).arg(line.x()).arg(y)
                   .arg(widths ? line.naturalTextWidth() : 0).arg(line.height());
    }
    return out.join(u' ');
}

// Compares every paragraph's place and lines, hit tests over the whole page and the painted
// page of doc laid out by Qt with the same content laid out by LazyTextLayout. With parts > 1,
// only every parts-th line of the points hit, from the part-th on, is tested: Qt's own hit test
// of a big table is slow, so the rows of a test share its page out.
void compareWithQt(const Fill &fill, qreal width, bool manySelections = false, int part = 0, int parts = 1)
{
    auto ours = build(fill);
    auto qt = build(fill);
    QVERIFY(LazyTextLayout::canLayOut(*ours));
    ours->setDocumentLayout(new LazyTextLayout(ours.get()));
    ours->setPageSize(QSizeF(width, -1));
    qt->setPageSize(QSizeF(width, -1));
    QAbstractTextDocumentLayout *a = ours->documentLayout();
    QAbstractTextDocumentLayout *b = qt->documentLayout();
    QVERIFY(qobject_cast<LazyTextLayout *>(a));
    QVERIFY(!qobject_cast<LazyTextLayout *>(b));

    // Asked for from the end first, so that estimates are replaced out of order.
    for (QTextBlock x = ours->lastBlock(); x.isValid(); x = x.previous())
        a->blockBoundingRect(x);
    for (QTextBlock x = ours->begin(), y = qt->begin(); x.isValid(); x = x.next(), y = y.next()) {
        const QRectF rectA = a->blockBoundingRect(x), rectB = b->blockBoundingRect(y);
        QVERIFY2(rectA == rectB, qPrintable(QStringLiteral("paragraph %1 at (%2,%3 %4x%5), Qt (%6,%7 %8x%9)")
                                                .arg(x.blockNumber()).arg(rectA.x()).arg(rectA.y())
                                                .arg(rectA.width()).arg(rectA.height()).arg(rectB.x())
                                                .arg(rectB.y()).arg(rectB.width()).arg(rectB.height())));
        // The first line that differs, as a long paragraph holds hundreds.
        const QStringList linesA = describeLines(x).split(u' '), linesB = describeLines(y).split(u' ');
        for (int i = 0; i < std::min(linesA.size(), linesB.size()); ++i)
            QCOMPARE(linesA[i], linesB[i]);
        QCOMPARE(linesA.size(), linesB.size());
    }
    QCOMPARE(a->documentSize(), b->documentSize());
    for (QTextBlock x = ours->begin(); x.isValid(); x = x.next())
        if (x.length() >= 16384)
            QVERIFY2(qobject_cast<LazyTextLayout *>(a)->inPieces(x.position()), "a long paragraph was laid out whole");

    const QSizeF size = b->documentSize();
    int compared = 0;
    // A tall page is probed at fewer places, still at every line.
    const bool tall = size.height() > 2000;
    int line = 0;
    for (qreal y = -4; y < size.height() + 6; y += tall ? 6.7 : 1.5) {
        if (line++ % parts != part)
            continue;
        for (qreal x = -4; x < size.width() + 6; x += tall ? 9 : 5) {
            for (auto accuracy : {Qt::FuzzyHit, Qt::ExactHit}) {
                const int hitA = a->hitTest(QPointF(x, y), accuracy);
                const int hitB = b->hitTest(QPointF(x, y), accuracy);
                if (hitA != hitB)
                    QFAIL(qPrintable(QStringLiteral("hit at (%1,%2) %3: %4, Qt %5").arg(x).arg(y)
                                         .arg(accuracy == Qt::ExactHit ? "exact" : "fuzzy").arg(hitA).arg(hitB)));
                ++compared;
            }
        }
    }
    QVERIFY(compared > 100);

    // A selection, or (manySelections) selections of several lengths starting in several places:
    // in a paragraph, a list, a cell, across cells of a table or across a whole table; the caret
    // where each starts.
    const int length = ours->characterCount();
    const std::pair<int, int> selections[] = {{length / 5, length / 2}, {length / 3, length / 3 + 3},
                                              {length / 2, length / 2 + length / 9}, {length * 2 / 3, length - 1},
                                              {length / 7, length / 7 + 17}, {length * 5 / 6, length * 5 / 6 + 8},
                                              {0, 0}};
    for (const auto &[from, to] : selections) {
        if (!manySelections && from != selections[0].first)
            break;
        const QImage imageA = render(*ours, from, to, from);
        const QImage imageB = render(*qt, from, to, from);
        QCOMPARE(imageA.size(), imageB.size());
        if (imageA != imageB)
            QFAIL(qPrintable(QStringLiteral("the page with %1..%2 selected is painted differently from Qt's layout")
                                 .arg(from)
                                 .arg(to)
                             + keepImages(imageA, imageB)));
    }
}

QImage picture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.fillRect(QRect(0, 0, width / 2, height / 2), Qt::black);
    return image;
}

void insertPicture(QTextCursor &c, const char *name, qreal width = -1, qreal height = -1,
                   QTextCharFormat::VerticalAlignment align = QTextCharFormat::AlignNormal)
{
    QTextImageFormat f;
    f.setName(QString::fromLatin1(name));
    if (width > 0)
        f.setWidth(width);
    if (height > 0)
        f.setHeight(height);
    f.setVerticalAlignment(align);
    c.insertImage(f);
}

void fillTable(QTextTable *table, int seed)
{
    for (int r = 0; r < table->rows(); ++r)
        for (int col = 0; col < table->columns(); ++col) {
            QTextCursor c = table->cellAt(r, col).firstCursorPosition();
            if ((r + col + seed) % 4 != 3)
                c.insertText(prose(1 + (r * 3 + col + seed) % 9, r + col + seed), charFormat(8 + (r + col) % 3 * 2));
        }
}

// A table of many rows as a word processor's file gives one: fixed widths, borders of the cells
// (collapsed, as Word draws them, or apart), shaded cells, cells merged across columns and rows,
// cells of one to three lines, cells centred or at the bottom, a table inside a cell. With
// widened, a word in one cell is wider than its column. With handOver, the cells of the rows
// from lateFrom to lateTo, the merges and the table inside a cell are made after handOver() is
// called, the rest of the table before.
void bigTable(QTextCursor &c, int rows, bool collapsed, bool widened = false, int lateFrom = 0, int lateTo = 0,
              const std::function<void()> &handOver = {})
{
    static const char *words[] = {"cell", "of", "the", "row", "и", "строка", "a", "table", "wraps", "text"};
    QTextTableFormat tf;
    if (collapsed) {
        tf.setBorder(0);
        tf.setBorderCollapse(true);
        tf.setCellSpacing(0);
        tf.setCellPadding(4.8);
    } else {
        tf.setBorder(1);
        tf.setCellSpacing(2);
        tf.setCellPadding(2);
    }
    tf.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 70), QTextLength(QTextLength::FixedLength, 90),
                                  QTextLength(QTextLength::FixedLength, 60), QTextLength(QTextLength::FixedLength, 80)});
    QTextTable *table = c.insertTable(rows, 4, tf);
    const auto fillRow = [&](int r) {
        for (int col = 0; col < 4; ++col) {
            QTextTableCellFormat f;
            if (collapsed) {
                f.setBorder(r % 9 == 4 ? 2 : 0.67);
                f.setBorderBrush(r % 9 == 4 ? QColor(Qt::darkRed) : QColor(Qt::black));
            }
            if (r % 5 == 1 && col == 0)
                f.setBackground(QColor(220, 230, 240));
            if (r % 13 == 6 && col == 2)
                f.setVerticalAlignment(r % 2 ? QTextCharFormat::AlignMiddle : QTextCharFormat::AlignBottom);
            table->cellAt(r, col).setFormat(f);
            QStringList text;
            for (int w = 0; w < 1 + (r * 3 + col * 5) % 11; ++w)
                text << QString::fromUtf8(words[(r + w * 7 + col) % 10]);
            if (widened && r == rows * 2 / 3 && col == 1)
                text << QStringLiteral("Превысокомногорассмотрительствующий");
            table->cellAt(r, col).firstCursorPosition().insertText(text.join(u' ') + QString::number(r), charFormat(8 + (r + col) % 3));
        }
    };
    for (int r = 0; r < rows; ++r)
        if (!handOver || r < lateFrom || r >= lateTo)
            fillRow(r);
    if (handOver) {
        handOver();
        for (int r = lateFrom; r < lateTo; ++r)
            fillRow(r);
    }
    for (int r = 0; r + 1 < rows; ++r) {
        if (r % 7 == 3)
            table->mergeCells(r, 1, 1, 2);
        else if (r % 11 == 5)
            table->mergeCells(r, 3, 2, 1);
    }
    QTextCursor nested = table->cellAt(rows / 2, 0).lastCursorPosition();
    nested.insertBlock();
    QTextTable *inner = nested.insertTable(2, 2);
    for (int r = 0; r < 2; ++r)
        for (int col = 0; col < 2; ++col)
            inner->cellAt(r, col).firstCursorPosition().insertText(QString::fromUtf8(words[r * 2 + col]), charFormat(8));
    c = table->lastCursorPosition();
    c.movePosition(QTextCursor::NextCharacter);
}

// Every paragraph of edit stands where Qt's own layout puts it in the same document. Without
// widths, the lines' natural widths are not compared: Qt measures the last glyph of a line
// whose next word it had to look for in its next item without its right bearing, and its
// items in a long run of text move with every character typed before them, where the pieces
// of a long paragraph that an edit did not reach keep theirs (a pixel at most, once in 4096
// characters).
void compareWithQtLayout(TRichEdit &edit, bool widths = true)
{
    QTextDocument *doc = edit.document();
    auto reference = std::unique_ptr<QTextDocument>(doc->clone());
    // A copy leaves out the format of the first paragraph's mark.
    QTextCursor(reference.get()).setBlockCharFormat(doc->begin().charFormat());
    reference->setDocumentLayout(nullptr);
    reference->setPageSize(doc->pageSize());
    QAbstractTextDocumentLayout *qt = reference->documentLayout();
    QVERIFY(!qobject_cast<LazyTextLayout *>(qt));
    for (QTextBlock x = doc->begin(), y = reference->begin(); x.isValid(); x = x.next(), y = y.next())
        if (doc->documentLayout()->blockBoundingRect(x) != qt->blockBoundingRect(y)
            || describeLines(x, widths) != describeLines(y, widths))
            QFAIL(qPrintable(QStringLiteral("paragraph %1 is not laid out as Qt lays it out: (%2,%3 %4x%5) %6, Qt (%7,%8 %9x%10) %11")
                                 .arg(x.blockNumber()).arg(doc->documentLayout()->blockBoundingRect(x).x())
                                 .arg(doc->documentLayout()->blockBoundingRect(x).y())
                                 .arg(doc->documentLayout()->blockBoundingRect(x).width())
                                 .arg(doc->documentLayout()->blockBoundingRect(x).height()).arg(describeLines(x, widths))
                                 .arg(qt->blockBoundingRect(y).x()).arg(qt->blockBoundingRect(y).y())
                                 .arg(qt->blockBoundingRect(y).width()).arg(qt->blockBoundingRect(y).height())
                                 .arg(describeLines(y, widths))));
    QCOMPARE(doc->documentLayout()->documentSize(), qt->documentSize());
}

// The same as compareWithQtLayout, by giving the document itself to Qt's layout afterwards, and
// what the area shows at the top: nothing of the document is copied. The edit keeps Qt's layout.
void handOverAndCompare(TRichEdit &edit)
{
    QTextDocument *doc = edit.document();
    QAbstractTextDocumentLayout *ours = doc->documentLayout();
    QVERIFY(qobject_cast<LazyTextLayout *>(ours));
    const auto describe = [](QAbstractTextDocumentLayout *layout, const QTextBlock &b) {
        const QRectF r = layout->blockBoundingRect(b);
        return QStringLiteral("(%1,%2 %3x%4) %5").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(describeLines(b));
    };
    QStringList before;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        before << describe(ours, b);
    const QSizeF size = ours->documentSize();
    edit.verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    const QImage shown = testing::shot(edit.viewport());
    edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QImage shownEnd = testing::shot(edit.viewport());

    // Qt's layout lays the whole document out when it is installed, once more when it is told
    // the document changed, and whenever the page is set. Installed on a page of no size, where
    // it lays out nothing, it lays the document out once, when the page is given back: a
    // document of deeply nested tables takes it seconds each time.
    const QSizeF page = doc->pageSize();
    doc->setPageSize(QSizeF(0, 0));
    doc->setDocumentLayout(nullptr);
    if (doc->pageSize() != page)
        doc->setPageSize(page);
    QAbstractTextDocumentLayout *qt = doc->documentLayout();
    QVERIFY(!qobject_cast<LazyTextLayout *>(qt));
    qt->blockBoundingRect(doc->lastBlock());
    int i = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next(), ++i) {
        const QString expected = describe(qt, b);
        if (before.value(i) != expected)
            QFAIL(qPrintable(QStringLiteral("paragraph %1 is laid out %2, by Qt %3").arg(i).arg(before.value(i), expected)));
    }
    QCOMPARE(size, qt->documentSize());
    edit.verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    const QImage byQt = testing::shot(edit.viewport());
    if (shown != byQt)
        QFAIL(qPrintable(QStringLiteral("the document's start is painted unlike Qt's layout paints it") + keepImages(shown, byQt)));
    edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QImage byQtEnd = testing::shot(edit.viewport());
    if (shownEnd != byQtEnd)
        QFAIL(qPrintable(QStringLiteral("the document's end is painted unlike Qt's layout paints it")
                         + keepImages(shownEnd, byQtEnd)));
}

// The page edit's document shows, caret and selection with it, is painted as Qt's layout paints
// the same document.
void comparePaintedWithQt(TRichEdit &edit, int from, int to)
{
    QTextDocument *doc = edit.document();
    auto reference = std::unique_ptr<QTextDocument>(doc->clone());
    QTextCursor(reference.get()).setBlockCharFormat(doc->begin().charFormat());
    reference->setDocumentLayout(nullptr);
    reference->setPageSize(doc->pageSize());
    const QImage ours = render(*doc, from, to, from), qt = render(*reference, from, to, from);
    if (ours != qt)
        QFAIL(qPrintable(QStringLiteral("painted unlike Qt's layout with %1..%2 selected").arg(from).arg(to) + keepImages(ours, qt)));
}

// The QTRY macro keeps the event loop running while it waits, and that is what lets the background
// layout go on. Works only while the document still has a LazyTextLayout: after a handover the
// cast gives null and the check fails.
void waitComplete(TRichEdit &edit)
{
    auto *layout = qobject_cast<LazyTextLayout *>(edit.document()->documentLayout());
    QVERIFY(layout);
    QTRY_VERIFY2_WITH_TIMEOUT(layout->isComplete(), "the background layout did not finish", 60000);
}

// Each paragraph starts with its number and goes on with 5 to 44 words, so heights differ from one
// to the next: number 41 has 6 words. There is no newline after the last, so count lines give
// count paragraphs.
QString manyParagraphs(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("%1 ").arg(i) + prose(5 + i % 40, i);
    return lines.join(u'\n');
}

// A table of 160 rows between two paragraphs, made in a document of its own and given to edit
// whole, as Open gives it a document read from a file; laid out to its end as Qt lays it out,
// in bands, as many as *bands.
QTextTable *bigTableInArea(TRichEdit &edit, int *bands)
{
    auto owned = std::make_unique<TRichEditDocument>();
    QTextDocument *doc = owned.get();
    {
        QTextCursor c(doc);
        c.insertText(prose(12, 2));
        c.insertBlock();
        bigTable(c, 160, true);
        c.insertText(prose(9, 3));
    }
    edit.replaceDocument(std::move(owned));
    if (edit.document() != doc || !qobject_cast<LazyTextLayout *>(doc->documentLayout())) {
        QTest::qFail("the table is not under the area's own layout", __FILE__, __LINE__);
        return nullptr;
    }
    edit.setFocus();
    waitComplete(edit);
    compareWithQtLayout(edit);
    QTextTable *table = QTextCursor(doc->findBlockByNumber(3)).currentTable();
    if (!table) {
        QTest::qFail("no table at the fourth paragraph", __FILE__, __LINE__);
        return nullptr;
    }
    // Laid out in bands, all of them by now; an edit in a cell lays out its band again and
    // keeps the others, where a layout of the table anew would start with its first band only.
    auto *layout = qobject_cast<LazyTextLayout *>(doc->documentLayout());
    int laidOut = 0;
    *bands = layout->tableBands(table, &laidOut);
    if (*bands <= 4)
        QTest::qFail(qPrintable(QStringLiteral("the table is laid out in %1 bands").arg(*bands)), __FILE__, __LINE__);
    else if (laidOut != *bands)
        QTest::qFail(qPrintable(QStringLiteral("%1 of %2 bands laid out").arg(laidOut).arg(*bands)), __FILE__, __LINE__);
    return QTest::currentTestFailed() ? nullptr : table;
}

// The cells of the big table typed in, in this order.
const std::pair<int, int> bigTableCells[] = {{0, 0}, {1, 2}, {80, 1}, {84, 3}, {159, 3}};

// Keys typed at the end of a cell of a big table in edit: words, a paragraph split in two and
// joined again, undone; the table stands, is hit and is painted as Qt's layout has it after each.
// The table keeps its bands, all laid out.
void typeAndUndoInCell(TRichEdit &edit, QTextTable *table, int bands, int row, int column)
{
    QTextDocument *doc = edit.document();
    auto *layout = qobject_cast<LazyTextLayout *>(doc->documentLayout());
    QVERIFY(layout);
    const auto keptBands = [&] {
        int now = 0;
        return layout->tableBands(table, &now) == bands && now == bands;
    };
    edit.setTextCursor(table->cellAt(row, column).lastCursorPosition());
    const QString before = edit.Text();
    QTest::keyClicks(&edit, QStringLiteral(" word and one more word"));
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClicks(&edit, QStringLiteral("new "));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QVERIFY(edit.Text() != before);
    QVERIFY2(keptBands(), qPrintable(QStringLiteral("typing in cell %1,%2 laid the table out anew").arg(row).arg(column)));
    QVERIFY(edit.viewport()->rect().contains(edit.cursorRect().center()));
    compareWithQtLayout(edit);
    if (QTest::currentTestFailed())
        return;
    const int at = edit.textCursor().position();
    comparePaintedWithQt(edit, at - 8, at);
    if (QTest::currentTestFailed())
        return;
    // The caret's cell and the cell of the row below, as the pointer finds them.
    for (const int r : {row, std::min(row + 1, table->rows() - 1)}) {
        const QRectF cell = doc->documentLayout()->blockBoundingRect(table->cellAt(r, column).firstCursorPosition().block());
        edit.verticalScrollBar()->setValue(int(cell.top()) - 40);
        QCoreApplication::processEvents();
        const QPoint point = (cell.topLeft() + QPointF(3, 3)).toPoint() - QPoint(0, edit.verticalScrollBar()->value());
        QCOMPARE(table->cellAt(edit.cursorForPosition(point)).row(), r);
    }
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    compareWithQtLayout(edit);
    if (QTest::currentTestFailed())
        return;
    for (int i = 0; i < 12 && edit.Text() != before; ++i)
        QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(edit.Text(), before);
    QVERIFY2(keptBands(), qPrintable(QStringLiteral("undo in cell %1,%2 laid the table out anew").arg(row).arg(column)));
    compareWithQtLayout(edit);
}

// The documents of the shared corpus with tables, lists or pictures, each opened as Open opens
// it, and whether the area's own layout took it (else Qt's layout did); once per run.
struct CorpusDocuments
{
    QString root;
    QString missing;
    QList<std::pair<QString, bool>> list;
};

const CorpusDocuments &corpusDocuments()
{
    static const CorpusDocuments documents = [] {
        CorpusDocuments out;
        out.root = QStringLiteral(LISTRON_SHARED_DIR "/corpus");
        QFile manifest(out.root + QStringLiteral("/MANIFEST.tsv"));
        if (!manifest.open(QIODevice::ReadOnly)) {
            out.missing = QStringLiteral("the shared corpus is not at %1").arg(out.root);
            return out;
        }
        const QList<QByteArray> lines = manifest.readAll().split('\n');
        const QList<QByteArray> header = lines.value(0).split('\t');
        const qsizetype kind = header.indexOf("kind");
        const qsizetype local = header.indexOf("local_path");
        if (kind < 0 || local < 0) {
            out.missing = QStringLiteral("the corpus manifest has no kind or local_path column");
            return out;
        }
        TRichEdit edit;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> cols = lines[i].split('\t');
            if (cols.size() <= std::max(kind, local) || cols[kind] != "rtf")
                continue;
            const QString path = out.root + u'/' + QString::fromUtf8(cols[local]);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            if (!bytes.contains("\\trowd") && !bytes.contains("\\pict") && !bytes.contains("\\ls")
                && !bytes.contains("\\pn"))
                continue;
            try {
                edit.Lines().LoadFromFile(path);
            } catch (...) {
                // Its row opens it again, and fails.
                out.list.append({path, true});
                continue;
            }
            const QList<QTextFormat> formats = edit.document()->allFormats();
            if (std::none_of(formats.begin(), formats.end(), [](const QTextFormat &f) {
                    return f.isTableFormat() || f.isListFormat() || f.isImageFormat();
                }))
                continue;
            out.list.append({path, qobject_cast<LazyTextLayout *>(edit.document()->documentLayout()) != nullptr});
        }
        return out;
    }();
    return documents;
}

void showArea(TRichEdit &edit)
{
    edit.resize(497, 425);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
}

} // namespace

// Lets a function be a column of the test table, which stores its values by meta type.
Q_DECLARE_METATYPE(Fill)

class TestRichEditLayout : public QObject
{
    Q_OBJECT

private slots:
    void placesLinesAsQtDoes_data();
    void placesLinesAsQtDoes();
    void laysOutListsPicturesAndTablesAsQtDoes_data();
    void laysOutListsPicturesAndTablesAsQtDoes();
    void laysOutABigTableAsQtDoes_data();
    void laysOutABigTableAsQtDoes();
    void leavesFramesAndRulersToQt_data();
    void leavesFramesAndRulersToQt();
    void handsOverWhenAFloatIsInserted();
    void typingInTablesAndLists();
    void corpusDocumentsAsQtLaysThemOut_data();
    void corpusDocumentsAsQtLaysThemOut();
    void corpusDocumentsMostlyUnderTheOwnLayout();
    void typingAndUndoAnywhereInABigDocument();
    void makingABigTableInTheArea_data();
    void makingABigTableInTheArea();
    void typingAndUndoInABigTable_data();
    void typingAndUndoInABigTable();
    void typingInATableInACellOfABigTable();
    void aBigTableIsLaidOutAsItIsShown();
    void removingABigTablesFirstRows_data();
    void removingABigTablesFirstRows();
    void jumpToTheEndBeforeTheLayoutIsDone();
    void longUnbrokenLineWrapsAtTheWidth();
    void typingAndMovingInALongParagraph();
    void typingInALineOfOneCharacter();
    void doubleClickAndDragSelectsByWords();
    void screenReaderSeesTheLines();
};

void TestRichEditLayout::placesLinesAsQtDoes_data()
{
    QTest::addColumn<Fill>("fill");
    QTest::addColumn<qreal>("width");
    const QTextBlockFormat plain;

    const Fill fonts = [=](QTextCursor &c) {
        for (int i = 0; i < 8; ++i)
            paragraph(c, plain, {{prose(12, i), charFormat(8 + i * 2)}, {prose(9, i + 1), charFormat(10, true)},
                                 {prose(7, i + 2), charFormat(12, false, true, "DejaVu Serif")}});
    };
    QTest::newRow("paragraphs in several faces and sizes") << fonts << qreal(495);
    QTest::newRow("paragraphs in several faces and sizes, narrow") << fonts << qreal(90);

    QTest::newRow("alignments") << Fill([=](QTextCursor &c) {
        const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify,
                                        Qt::AlignAbsolute | Qt::AlignRight};
        for (const Qt::Alignment align : aligns) {
            QTextBlockFormat f;
            f.setAlignment(align);
            paragraph(c, f, {{prose(30, int(align)), charFormat(9)}});
        }
    }) << qreal(495);

    QTest::newRow("margins and indents") << Fill([=](QTextCursor &c) {
        for (int i = 0; i < 6; ++i) {
            QTextBlockFormat f;
            f.setTopMargin(i * 3);
            f.setBottomMargin(10 - i);
            f.setLeftMargin(i * 7);
            f.setRightMargin(20 - i * 3);
            f.setIndent(i % 3);
            f.setTextIndent(i % 2 ? 25 : -5);
            paragraph(c, f, {{prose(25, i), charFormat(9)}});
        }
    }) << qreal(300);

    QTest::newRow("first lines out of the margin") << Fill([=](QTextCursor &c) {
        const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
        int i = 0;
        for (const Qt::Alignment align : aligns)
            for (const qreal left : {0.0, 30.0, -20.0})
                for (const qreal indent : {-9.46667, -40.0}) {
                    QTextBlockFormat f;
                    f.setAlignment(align);
                    f.setLeftMargin(left);
                    f.setRightMargin(left < 0 ? -9.46667 : 0);
                    f.setTextIndent(indent);
                    paragraph(c, f, {{prose(14 + i % 3 * 9, i), charFormat(9)}});
                    ++i;
                }
    }) << qreal(300);

    QTest::newRow("line heights") << Fill([=](QTextCursor &c) {
        const std::pair<int, qreal> heights[] = {{QTextBlockFormat::ProportionalHeight, 150},
                                                 {QTextBlockFormat::FixedHeight, 20},
                                                 {QTextBlockFormat::MinimumHeight, 30},
                                                 {QTextBlockFormat::LineDistanceHeight, 5},
                                                 {QTextBlockFormat::SingleHeight, 0}};
        for (const auto &[type, value] : heights) {
            QTextBlockFormat f;
            f.setLineHeight(value, type);
            paragraph(c, f, {{prose(30, type), charFormat(11)}, {prose(5, 3), charFormat(18, true)}});
        }
    }) << qreal(400);

    QTest::newRow("tabs, soft breaks and empty paragraphs") << Fill([=](QTextCursor &c) {
        QTextBlockFormat tabs;
        tabs.setTabPositions({QTextOption::Tab(40, QTextOption::LeftTab), QTextOption::Tab(200, QTextOption::RightTab)});
        paragraph(c, tabs, {{QStringLiteral("a\tb\tc\td\te"), charFormat(9)}});
        paragraph(c, plain, {});
        paragraph(c, plain, {{prose(6, 1) + QChar::LineSeparator + prose(20, 2) + QChar::LineSeparator, charFormat(9)}});
        paragraph(c, plain, {});
        paragraph(c, plain, {{QStringLiteral("\t\tконец"), charFormat(14)}});
    }) << qreal(495);

    QTest::newRow("right to left") << Fill([=](QTextCursor &c) {
        QTextBlockFormat rtl;
        rtl.setLayoutDirection(Qt::RightToLeft);
        rtl.setTextIndent(12);
        paragraph(c, rtl, {{QString::fromUtf8("שלום עולם זה טקסט ארוך מאוד שנשבר לשורות רבות בתוך הפסקה "), charFormat(10)},
                           {QStringLiteral("mixed latin "), charFormat(10, true)}});
        paragraph(c, plain, {{QString::fromUtf8("مرحبا بالعالم هذا نص طويل جدا ينقسم إلى عدة أسطر "), charFormat(12)},
                             {prose(10, 4), charFormat(9)}});
    }) << qreal(180);

    QTest::newRow("unbroken words longer than the line") << Fill([=](QTextCursor &c) {
        paragraph(c, plain, {{QString(3000, u'a'), charFormat(9)}});
        paragraph(c, plain, {{prose(7, 1) + u' ' + QString(2500, u'Ж') + QStringLiteral(" tail ") + prose(5, 2), charFormat(10)}});
        paragraph(c, plain, {{QString(700, u'x'), charFormat(9)}, {QString(900, u'y'), charFormat(14, true)},
                             {QStringLiteral(" after"), charFormat(9)}});
        paragraph(c, plain, {{QStringLiteral("http://example.com/") + QString(2200, u'q') + QStringLiteral("/index-") + QString(100, u'7'), charFormat(9)}});
    }) << qreal(495);

    // Paragraphs this long are laid out in pieces.
    QTest::newRow("a very long unbroken word") << Fill([=](QTextCursor &c) {
        QString word;
        for (int i = 0; i < 40000; ++i)
            word += QChar(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 37 + i / 7) % 64]);
        paragraph(c, plain, {{QStringLiteral("before"), charFormat(9)}});
        paragraph(c, plain, {{word, charFormat(9)}});
        paragraph(c, plain, {{QStringLiteral("after"), charFormat(9)}});
    }) << qreal(300);
    QTest::newRow("a very long paragraph of words") << Fill([=](QTextCursor &c) {
        QTextBlockFormat f;
        f.setAlignment(Qt::AlignJustify);
        f.setTextIndent(20);
        f.setLineHeight(120, QTextBlockFormat::ProportionalHeight);
        paragraph(c, f, {{prose(2500, 1) + u'\t' + QString(3000, u'w') + u' ' + prose(2500, 3) + QChar::LineSeparator
                              + QStringLiteral("AVAVAV To Ty ") + prose(300, 4),
                          charFormat(11, false, true, "DejaVu Serif")}});
        paragraph(c, plain, {{prose(20, 5), charFormat(9)}});
    }) << qreal(495);

    QTest::newRow("lines kept whole and backgrounds") << Fill([=](QTextCursor &c) {
        QTextBlockFormat whole;
        whole.setNonBreakableLines(true);
        paragraph(c, whole, {{prose(40, 3), charFormat(9)}});
        QTextBlockFormat coloured;
        coloured.setBackground(QColor(200, 230, 200));
        paragraph(c, coloured, {{prose(20, 5), charFormat(9)}});
    }) << qreal(200);
}

void TestRichEditLayout::laysOutListsPicturesAndTablesAsQtDoes_data()
{
    QTest::addColumn<Fill>("fill");
    QTest::addColumn<qreal>("width");
    const QTextBlockFormat plain;

    QTest::newRow("list items") << Fill([=](QTextCursor &c) {
        paragraph(c, plain, {{prose(14, 1), charFormat(9)}});
        const QTextListFormat::Style styles[] = {QTextListFormat::ListDisc, QTextListFormat::ListCircle,
                                                 QTextListFormat::ListSquare, QTextListFormat::ListDecimal,
                                                 QTextListFormat::ListLowerAlpha, QTextListFormat::ListUpperRoman};
        for (int i = 0; i < 6; ++i) {
            QTextListFormat lf;
            lf.setStyle(styles[i]);
            lf.setIndent(1 + i % 3);
            QTextList *list = nullptr;
            for (int item = 0; item < 3; ++item) {
                QTextBlockFormat f;
                f.setTopMargin(item * 2);
                f.setLeftMargin(i * 4);
                paragraph(c, f, {{QStringLiteral("м"), charFormat(item == 1 ? 16 : 9, item == 2)},
                                 {prose(3 + (i * 5 + item * 11) % 25, i + item), charFormat(9)}});
                if (!list)
                    list = c.createList(lf);
                else
                    list->add(c.block());
            }
            paragraph(c, plain, {{prose(6, i), charFormat(10)}});
        }
        QTextListFormat numbered;
        numbered.setStyle(QTextListFormat::ListDecimal);
        numbered.setNumberPrefix(QStringLiteral("("));
        numbered.setNumberSuffix(QStringLiteral(")"));
        paragraph(c, plain, {});
        c.createList(numbered);
        QTextBlockFormat rtl;
        rtl.setLayoutDirection(Qt::RightToLeft);
        paragraph(c, rtl, {{QString::fromUtf8("שלום עולם זה טקסט"), charFormat(10)}});
        QTextListFormat bullets;
        bullets.setStyle(QTextListFormat::ListDisc);
        c.createList(bullets);
    }) << qreal(300);

    QTest::newRow("pictures") << Fill([=](QTextCursor &c) {
        QTextDocument *doc = c.document();
        doc->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("listron-pict:a")), picture(20, 14, Qt::red));
        doc->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("listron-pict:b")), picture(90, 60, Qt::blue));
        paragraph(c, plain, {{prose(8, 2), charFormat(9)}});
        insertPicture(c, "listron-pict:a");
        c.insertText(prose(12, 3), charFormat(12));
        insertPicture(c, "listron-pict:b", 45, 30);
        c.insertText(prose(20, 5), charFormat(9));
        insertPicture(c, "listron-pict:a", 30, 30, QTextCharFormat::AlignMiddle);
        c.insertText(prose(4, 6), charFormat(9));
        paragraph(c, plain, {});
        insertPicture(c, "listron-pict:b", 400, 80);
        paragraph(c, plain, {{prose(5, 7), charFormat(9)}});
        insertPicture(c, "listron-pict:a", 16);
        insertPicture(c, "listron-pict:a", -1, 40);
        insertPicture(c, "listron-pict:missing", 12, 12);
    }) << qreal(300);

    QTest::newRow("tables") << Fill([=](QTextCursor &c) {
        c.document()->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("listron-pict:a")), picture(20, 14, Qt::red));
        QTextBlockFormat spaced;
        spaced.setBottomMargin(8);
        paragraph(c, spaced, {{prose(20, 1), charFormat(9)}});
        QTextTableFormat tf;
        tf.setBorder(1);
        tf.setCellPadding(2);
        tf.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 60), QTextLength(QTextLength::FixedLength, 90),
                                      QTextLength(QTextLength::FixedLength, 40)});
        QTextTable *table = c.insertTable(4, 3, tf);
        fillTable(table, 0);
        table->mergeCells(1, 0, 2, 1);
        QTextTableCellFormat shaded;
        shaded.setBackground(QColor(220, 220, 160));
        table->cellAt(0, 1).setFormat(shaded);
        QTextCursor inCell = table->cellAt(3, 1).lastCursorPosition();
        inCell.insertBlock();
        inCell.insertText(QStringLiteral("второй абзац ячейки"), charFormat(9));
        insertPicture(inCell, "listron-pict:a");
        c = table->lastCursorPosition();
        c.movePosition(QTextCursor::NextCharacter);
        c.insertText(prose(15, 4), charFormat(9));
        // An empty paragraph between two tables, a table inside a cell, centred and right tables.
        QTextTableFormat centred;
        centred.setAlignment(Qt::AlignHCenter);
        centred.setBorder(2);
        centred.setBorderBrush(Qt::darkGreen);
        centred.setBackground(QColor(230, 240, 255));
        c.insertBlock();
        QTextTable *second = c.insertTable(2, 2, centred);
        fillTable(second, 1);
        QTextCursor nested = second->cellAt(1, 1).lastCursorPosition();
        fillTable(nested.insertTable(2, 2, tf), 2);
        c = second->lastCursorPosition();
        c.movePosition(QTextCursor::NextCharacter);
        QTextTableFormat right;
        right.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
        right.setWidth(QTextLength(QTextLength::PercentageLength, 50));
        fillTable(c.insertTable(2, 3, right), 3);
        c.movePosition(QTextCursor::End);
        c.insertText(prose(9, 5), charFormat(11));
        c.insertBlock();
        fillTable(c.insertTable(1, 2, tf), 4);
    }) << qreal(320);

    QTest::newRow("a big table a word widens") << Fill([=](QTextCursor &c) {
        bigTable(c, 40, true, true);
        c.insertText(prose(9, 3), charFormat(9));
    }) << qreal(420);

    // Each band of rows ends in a row whose last cell starts in the row above.
    QTest::newRow("a big table whose bands end in merged cells") << Fill([=](QTextCursor &c) {
        static const char *words[] = {"cell", "of", "the", "row", "и", "строка", "a", "table", "wraps", "text"};
        QTextTableFormat tf;
        tf.setBorder(1);
        tf.setCellSpacing(2);
        tf.setCellPadding(2);
        tf.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 70), QTextLength(QTextLength::FixedLength, 90),
                                      QTextLength(QTextLength::FixedLength, 60), QTextLength(QTextLength::FixedLength, 80)});
        QTextTable *table = c.insertTable(48, 4, tf);
        for (int r = 0; r < 48; ++r)
            for (int col = 0; col < 4; ++col) {
                QStringList text;
                for (int w = 0; w < 1 + (r * 3 + col * 5) % 7; ++w)
                    text << QString::fromUtf8(words[(r + w * 7 + col) % 10]);
                table->cellAt(r, col).firstCursorPosition().insertText(text.join(u' ') + QString::number(r), charFormat(9));
            }
        for (int r = 6; r + 1 < 48; r += 8)
            table->mergeCells(r, 3, 2, 1);
        c = table->lastCursorPosition();
        c.movePosition(QTextCursor::NextCharacter);
        c.insertText(prose(9, 3), charFormat(9));
    }) << qreal(420);

    // Tables in tables as a word processor's file nests them, each level's first cell holding
    // the next one between two paragraphs: fixed widths, collapsed cell borders, a shaded cell
    // and cells at the middle and the bottom here and there.
    QTest::newRow("tables nested seven deep") << Fill([=](QTextCursor &c) {
        paragraph(c, plain, {{prose(10, 4), charFormat(9)}});
        c.insertBlock();
        const std::function<void(QTextCursor &, int)> level = [&](QTextCursor &at, int depth) {
            const qreal width = 380 - 40 * depth;
            QTextTableFormat tf;
            tf.setBorder(0);
            tf.setBorderCollapse(true);
            tf.setCellSpacing(0);
            tf.setCellPadding(depth % 2 ? 2 : 4.8);
            tf.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, width - 70), QTextLength(QTextLength::FixedLength, 70)});
            QTextTable *table = at.insertTable(2, 2, tf);
            for (int r = 0; r < 2; ++r)
                for (int col = 0; col < 2; ++col) {
                    QTextTableCellFormat f;
                    f.setBorder(depth % 3 == 1 ? 2 : 0.67);
                    f.setBorderStyle(depth % 4 == 3 ? QTextFrameFormat::BorderStyle_Dashed : QTextFrameFormat::BorderStyle_Solid);
                    f.setBorderBrush(QColor(depth * 30, 0, 0));
                    if ((r + col + depth) % 5 == 2)
                        f.setBackground(QColor(220, 230, 240));
                    if (r == 0 && col == 1)
                        f.setVerticalAlignment(depth % 2 ? QTextCharFormat::AlignMiddle : QTextCharFormat::AlignBottom);
                    table->cellAt(r, col).setFormat(f);
                    QTextCursor in = table->cellAt(r, col).firstCursorPosition();
                    in.insertText(prose(2 + (r * 2 + col + depth) % 5, depth + r + col), charFormat(8 + (depth + col) % 3));
                    if (r == 0 && col == 0 && depth < 6) {
                        in.insertBlock();
                        level(in, depth + 1);
                        in.insertText(prose(3, depth), charFormat(9));
                    }
                }
            at = table->lastCursorPosition();
            at.movePosition(QTextCursor::NextCharacter);
        };
        level(c, 0);
        c.insertText(prose(6, 5), charFormat(9));
    }) << qreal(420);

    QTest::newRow("a table first and last") << Fill([=](QTextCursor &c) {
        QTextTableFormat thick;
        thick.setBorder(3);
        thick.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        fillTable(c.insertTable(3, 2, thick), 5);
        c.movePosition(QTextCursor::End);
        c.insertText(prose(7, 6), charFormat(9));
        c.insertBlock();
        fillTable(c.insertTable(2, 2), 6);
    }) << qreal(200);

}

void TestRichEditLayout::laysOutListsPicturesAndTablesAsQtDoes()
{
    QFETCH(Fill, fill);
    QFETCH(qreal, width);
    compareWithQt(fill, width, true);
}

// A big table with borders collapsed or apart, as laysOutListsPicturesAndTablesAsQtDoes has
// its content: Qt's own hit test of a big table is slow, so its page is hit tested in two
// rows, every second line of points each.
void TestRichEditLayout::laysOutABigTableAsQtDoes_data()
{
    QTest::addColumn<bool>("collapsed");
    QTest::addColumn<int>("part");
    for (const bool collapsed : {true, false})
        for (int part = 0; part < 2; ++part)
            QTest::addRow("%s, hit tested %d of 2", collapsed ? "collapsed borders" : "borders apart", part + 1)
                << collapsed << part;
}

void TestRichEditLayout::laysOutABigTableAsQtDoes()
{
    QFETCH(bool, collapsed);
    QFETCH(int, part);
    const Fill fill = [=](QTextCursor &c) {
        paragraph(c, QTextBlockFormat(), {{prose(12, 2), charFormat(9)}});
        c.insertBlock();
        bigTable(c, 70, collapsed);
        c.insertText(prose(9, 3), charFormat(9));
    };
    compareWithQt(fill, 420, true, part, 2);
}

void TestRichEditLayout::placesLinesAsQtDoes()
{
    QFETCH(Fill, fill);
    QFETCH(qreal, width);
    compareWithQt(fill, width);
}

void TestRichEditLayout::leavesFramesAndRulersToQt_data()
{
    QTest::addColumn<Fill>("fill");
    QTest::newRow("floating frame") << Fill([](QTextCursor &c) {
        c.insertText(QStringLiteral("before"));
        QTextFrameFormat f;
        f.setPosition(QTextFrameFormat::FloatLeft);
        f.setWidth(40);
        c.insertFrame(f);
    });
    QTest::newRow("frame") << Fill([](QTextCursor &c) { c.insertFrame(QTextFrameFormat()); });
    QTest::newRow("ruler") << Fill([](QTextCursor &c) {
        QTextBlockFormat f;
        f.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
        c.setBlockFormat(f);
    });
    QTest::newRow("object of another kind") << Fill([](QTextCursor &c) {
        QTextCharFormat f;
        f.setObjectType(QTextFormat::UserObject + 1);
        c.insertText(QString(QChar::ObjectReplacementCharacter), f);
    });
}

void TestRichEditLayout::leavesFramesAndRulersToQt()
{
    QFETCH(Fill, fill);
    TRichEdit edit;
    edit.setText(QStringLiteral("plain"));
    QVERIFY(qobject_cast<LazyTextLayout *>(edit.document()->documentLayout()));
    edit.replaceDocument(build(fill));
    QVERIFY(!qobject_cast<LazyTextLayout *>(edit.document()->documentLayout()));
    QVERIFY(edit.document()->documentLayout()->documentSize().height() > 0);
}

void TestRichEditLayout::handsOverWhenAFloatIsInserted()
{
    TRichEdit edit;
    edit.resize(497, 425);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setText(manyParagraphs(50));
    QTextCursor c(edit.document());
    c.movePosition(QTextCursor::NextBlock);
    QTextTable *table = c.insertTable(2, 3);
    table->cellAt(1, 1).firstCursorPosition().insertText(QStringLiteral("ячейка"));
    QCoreApplication::processEvents();
    QVERIFY2(qobject_cast<LazyTextLayout *>(edit.document()->documentLayout()), "a table was left to Qt's layout");
    QAbstractTextDocumentLayout *layout = edit.document()->documentLayout();
    const QRectF left = layout->blockBoundingRect(table->cellAt(1, 0).firstCursorPosition().block());
    const QRectF right = layout->blockBoundingRect(table->cellAt(1, 1).firstCursorPosition().block());
    QCOMPARE(right.top(), left.top());
    QVERIFY2(right.left() > left.left(), "the cells of a row are not laid out side by side");

    QTextFrameFormat floating;
    floating.setPosition(QTextFrameFormat::FloatRight);
    floating.setWidth(60);
    c.movePosition(QTextCursor::End);
    c.insertFrame(floating)->firstCursorPosition().insertText(QStringLiteral("сбоку"));
    QTRY_VERIFY2_WITH_TIMEOUT(!qobject_cast<LazyTextLayout *>(edit.document()->documentLayout()),
                              "a floating frame was left to a layout that does not lay it out", 5000);
    QCOMPARE(edit.Text().count(QStringLiteral("ячейка")), 1);
    QCOMPARE(edit.Text().count(QStringLiteral("сбоку")), 1);
}

void TestRichEditLayout::typingInTablesAndLists()
{
    TRichEdit edit;
    edit.resize(497, 425);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setText(manyParagraphs(400));
    QTextDocument *doc = edit.document();
    doc->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("listron-pict:a")), picture(20, 14, Qt::red));
    // Tables, lists and pictures among the paragraphs, from the end up so that the numbers hold.
    for (int block = 390; block > 0; block -= 40) {
        QTextCursor c(doc->findBlockByNumber(block));
        c.movePosition(QTextCursor::EndOfBlock);
        c.insertBlock();
        fillTable(c.insertTable(3, 3), block);
        c = QTextCursor(doc->findBlockByNumber(block - 10));
        c.createList(block % 80 ? QTextListFormat::ListDisc : QTextListFormat::ListDecimal);
        c.movePosition(QTextCursor::NextBlock);
        c.movePosition(QTextCursor::EndOfWord);
        insertPicture(c, "listron-pict:a");
    }
    doc->clearUndoRedoStacks();
    QVERIFY(qobject_cast<LazyTextLayout *>(doc->documentLayout()));
    edit.setFocus();
    waitComplete(edit);
    compareWithQtLayout(edit);

    QTextTable *table = QTextCursor(doc->findBlockByNumber(doc->blockCount() / 2)).currentTable();
    for (int i = 0; !table; ++i)
        table = QTextCursor(doc->findBlockByNumber(doc->blockCount() / 2 + i)).currentTable();
    const QTextCursor places[] = {table->cellAt(1, 1).firstCursorPosition(), table->cellAt(2, 2).lastCursorPosition(),
                                  QTextCursor(doc->findBlock(table->firstPosition() - 1)),
                                  QTextCursor(doc->findBlock(table->lastPosition() + 1)),
                                  QTextCursor(doc->findBlockByNumber(doc->blockCount() / 2 - 10))};
    for (const QTextCursor &place : places) {
        edit.setTextCursor(place);
        const QString before = edit.Text();
        // Words that wrap the cell's lines, a paragraph split in two and joined again.
        QTest::keyClicks(&edit, QStringLiteral("word and one more word "));
        QTest::keyClick(&edit, Qt::Key_Return);
        QTest::keyClicks(&edit, QStringLiteral("new "));
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QVERIFY(edit.Text() != before);
        QVERIFY(edit.viewport()->rect().contains(edit.cursorRect().center()));
        compareWithQtLayout(edit);
        for (int i = 0; i < 8 && edit.Text() != before; ++i)
            QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit.Text(), before);
        compareWithQtLayout(edit);
    }
    // The caret moves between the rows of a table as it does with Qt's layout.
    edit.setTextCursor(table->cellAt(0, 1).firstCursorPosition());
    QTest::keyClick(&edit, Qt::Key_Down);
    QCOMPARE(table->cellAt(edit.textCursor()).row(), 1);
    QCOMPARE(table->cellAt(edit.textCursor()).column(), 1);
}

void TestRichEditLayout::typingAndUndoAnywhereInABigDocument()
{
    TRichEdit edit;
    edit.resize(497, 425);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    const QString text = manyParagraphs(3000);
    edit.setText(text);
    edit.setFocus();
    waitComplete(edit);
    QTextDocument *doc = edit.document();

    // The first, a middle and the last paragraph, so an edit is tried with everything below it, on
    // both sides of it, and with everything above it.
    for (const int block : {0, 1500, 2999}) {
        QTextCursor c(doc->findBlockByNumber(block));
        // From the start of the paragraph this stops right after its number, as in "1500".
        c.movePosition(QTextCursor::EndOfWord);
        edit.setTextCursor(c);
        const QString before = edit.Text();
        // A word, a paragraph split in two and two paragraphs joined again.
        QTest::keyClicks(&edit, QStringLiteral("q z"));
        QTest::keyClick(&edit, Qt::Key_Return);
        QTest::keyClicks(&edit, QStringLiteral("new paragraph "));
        QTest::keyClick(&edit, Qt::Key_Return);
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QVERIFY(edit.Text() != before);
        // Two Returns add two paragraphs and the Backspace takes one back: 3000 + 2 - 1. Each
        // round can expect this because the one before was undone completely.
        QCOMPARE(doc->blockCount(), 3001);
        QVERIFY(edit.viewport()->rect().contains(edit.cursorRect().center()));
        compareWithQtLayout(edit);
        // Typed keys may be joined into fewer undo steps, so the loop doesn't count them. It stops
        // as soon as the old text is back and allows five at most.
        for (int i = 0; i < 5 && edit.Text() != before; ++i)
            QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit.Text(), before);
        QVERIFY(edit.viewport()->rect().contains(edit.cursorRect().center()));
    }
    QCOMPARE(edit.Text(), text);
    compareWithQtLayout(edit);
}

// A big table made in the area cell by cell: the cells of one band of rows filled in, the cells
// merged and a table put in a cell after the rest was given to the area; it then stands as Qt's
// layout has it. Each row of the test fills another band, so that every cell is filled once.
void TestRichEditLayout::makingABigTableInTheArea_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    for (int from = 0; from < 160; from += 20)
        QTest::addRow("rows %d to %d", from, from + 19) << from << from + 20;
}

void TestRichEditLayout::makingABigTableInTheArea()
{
    QFETCH(int, from);
    QFETCH(int, to);
    TRichEdit edit;
    showArea(edit);
    if (QTest::currentTestFailed())
        return;
    auto owned = std::make_unique<TRichEditDocument>();
    QTextDocument *doc = owned.get();
    QTextCursor c(doc);
    c.insertText(prose(12, 2));
    c.insertBlock();
    bigTable(c, 160, true, false, from, to, [&] {
        edit.replaceDocument(std::move(owned));
        QVERIFY(qobject_cast<LazyTextLayout *>(doc->documentLayout()));
    });
    QVERIFY(!owned);
    c.insertText(prose(9, 3));
    QCOMPARE(edit.document(), doc);
    QVERIFY(qobject_cast<LazyTextLayout *>(doc->documentLayout()));
    edit.setFocus();
    waitComplete(edit);
    compareWithQtLayout(edit);
}

// Keys typed in cells of a table of many rows, at its start, middle and end: words, a paragraph
// split in two and joined again, undone; the table stands, is hit and is painted as Qt's layout
// has it after each. Each cell but the first is typed in after the one before it was typed in
// and undone, so that an edit also starts from what the undo of another left.
void TestRichEditLayout::typingAndUndoInABigTable_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    for (const auto &[row, column] : bigTableCells)
        QTest::addRow("row %d column %d", row, column) << row << column;
}

void TestRichEditLayout::typingAndUndoInABigTable()
{
    QFETCH(int, row);
    QFETCH(int, column);
    TRichEdit edit;
    showArea(edit);
    if (QTest::currentTestFailed())
        return;
    int bands = 0;
    QTextTable *table = bigTableInArea(edit, &bands);
    if (!table)
        return;
    const auto *cell = std::find(std::begin(bigTableCells), std::end(bigTableCells), std::make_pair(row, column));
    QVERIFY(cell != std::end(bigTableCells));
    if (cell != std::begin(bigTableCells)) {
        typeAndUndoInCell(edit, table, bands, cell[-1].first, cell[-1].second);
        if (QTest::currentTestFailed())
            return;
    }
    typeAndUndoInCell(edit, table, bands, row, column);
}

// Keys typed in a table inside a cell of the middle row of a big table.
void TestRichEditLayout::typingInATableInACellOfABigTable()
{
    TRichEdit edit;
    showArea(edit);
    if (QTest::currentTestFailed())
        return;
    int bands = 0;
    QTextTable *table = bigTableInArea(edit, &bands);
    if (!table)
        return;
    // After the last cell of the table was typed in and undone.
    typeAndUndoInCell(edit, table, bands, std::end(bigTableCells)[-1].first, std::end(bigTableCells)[-1].second);
    if (QTest::currentTestFailed())
        return;
    QTextTable *inner = qobject_cast<QTextTable *>(table->childFrames().value(0));
    QVERIFY(inner && inner != table);
    edit.setTextCursor(inner->cellAt(1, 1).lastCursorPosition());
    QTest::keyClicks(&edit, QStringLiteral(" inside a table inside a cell"));
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClicks(&edit, QStringLiteral("more"));
    compareWithQtLayout(edit);
    const int at = edit.textCursor().position();
    comparePaintedWithQt(edit, table->cellAt(79, 1).firstPosition(), at);
}

// A table of many rows opened: the bands of rows shown are laid out at once, the others as
// they come into sight and in the background. Before that is done the end is reached, hit and
// shown, a row not laid out yet is typed in, and the text in sight stays in sight while the
// rest is laid out; then all of it stands, is painted and is hit as Qt's layout has it.
void TestRichEditLayout::aBigTableIsLaidOutAsItIsShown()
{
    // A caret that blinks would make two pictures of the same text differ.
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    const auto restore = qScopeGuard([flash] { QApplication::setCursorFlashTime(flash); });
    TRichEdit edit;
    edit.resize(497, 425);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    auto opened = std::make_unique<QTextDocument>();
    {
        QTextCursor c(opened.get());
        c.insertText(prose(12, 2));
        c.insertBlock();
        bigTable(c, 400, false);
        c.insertText(prose(9, 3));
    }
    edit.replaceDocument(std::move(opened));
    QTextDocument *doc = edit.document();
    auto *layout = qobject_cast<LazyTextLayout *>(doc->documentLayout());
    QVERIFY(layout);
    QTextTable *table = QTextCursor(doc->findBlockByNumber(3)).currentTable();
    QVERIFY(table);
    const QImage start = testing::shot(edit.viewport());
    int laidOut = 0;
    const int bands = layout->tableBands(table, &laidOut);
    QVERIFY2(bands > 20, qPrintable(QStringLiteral("the table is laid out in %1 bands").arg(bands)));
    QVERIFY2(laidOut > 0 && laidOut < bands / 8, qPrintable(QStringLiteral("%1 of %2 bands laid out to show the start").arg(laidOut).arg(bands)));
    QVERIFY(!layout->isComplete());

    QTest::keyClick(&edit, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(edit.textCursor().position(), doc->characterCount() - 1);
    const QPoint end = edit.cursorRect().center();
    QVERIFY(edit.viewport()->rect().contains(end));
    // The rows shown above the caret were laid out before the view was placed: painting them
    // moves nothing.
    testing::shot(edit.viewport());
    QCOMPARE(edit.cursorRect().center(), end);
    QCOMPARE(edit.cursorForPosition(edit.cursorRect().center()).position(), edit.textCursor().position());
    const auto rowAt = [&](int row, int column) {
        const QRectF cell = doc->documentLayout()->blockBoundingRect(table->cellAt(row, column).firstCursorPosition().block());
        const QPoint point = (cell.topLeft() + QPointF(3, 3)).toPoint()
            - QPoint(edit.horizontalScrollBar()->value(), edit.verticalScrollBar()->value());
        return edit.viewport()->rect().contains(point) ? table->cellAt(edit.cursorForPosition(point)).row() : -1;
    };
    QCOMPARE(rowAt(table->rows() - 1, 1), table->rows() - 1);

    // A row in the middle, laid out as the caret brings it into sight, typed in: its band
    // only is laid out again.
    edit.setTextCursor(table->cellAt(200, 1).lastCursorPosition());
    int before = 0;
    layout->tableBands(table, &before);
    QVERIFY2(before < bands / 2, qPrintable(QStringLiteral("%1 of %2 bands laid out").arg(before).arg(bands)));
    QTest::keyClicks(&edit, QStringLiteral(" and more words typed"));
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClicks(&edit, QStringLiteral("new"));
    int after = 0;
    QCOMPARE(layout->tableBands(table, &after), bands);
    QVERIFY2(after >= before, qPrintable(QStringLiteral("typing laid the table out anew: %1 bands laid out, %2 before").arg(after).arg(before)));
    QVERIFY(edit.viewport()->rect().contains(edit.cursorRect().center()));
    QCOMPARE(rowAt(200, 1), 200);
    QCOMPARE(rowAt(201, 1), 201);

    const QPoint caret = edit.cursorRect().center();
    waitComplete(edit);
    QCoreApplication::processEvents();
    layout->tableBands(table, &laidOut);
    QCOMPARE(laidOut, bands);
    // Bands above that turned out taller or shorter move the view by whole pixels.
    QVERIFY2(qAbs(edit.cursorRect().center().y() - caret.y()) <= 1,
             qPrintable(QStringLiteral("the caret moved from %1 to %2 in the view").arg(caret.y()).arg(edit.cursorRect().center().y())));
    QCOMPARE(edit.cursorForPosition(edit.cursorRect().center()).position(), edit.textCursor().position());
    compareWithQtLayout(edit);
    const int at = edit.textCursor().position();
    comparePaintedWithQt(edit, at - 30, at);
    handOverAndCompare(edit);
    // What the first paint showed, the caret at the start, is what Qt's layout shows.
    edit.setTextCursor(QTextCursor(doc));
    edit.verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    const QImage byQt = testing::shot(edit.viewport());
    if (start != byQt)
        QFAIL(qPrintable(QStringLiteral("the start of the table was first painted unlike Qt's layout paints it")
                         + keepImages(start, byQt)));
}

void TestRichEditLayout::removingABigTablesFirstRows_data()
{
    QTest::addColumn<bool>("laidOut");
    QTest::newRow("every band laid out") << true;
    QTest::newRow("the shown bands laid out") << false;
}

// The first rows of a big table removed (a change Qt reports from the table's start, which the
// paragraph before it ends with) and the removal undone: the table stands as Qt's layout has
// it, although the rows the bands started at moved and merged cells now reach across some.
void TestRichEditLayout::removingABigTablesFirstRows()
{
    QFETCH(bool, laidOut);
    TRichEdit edit;
    showArea(edit);
    if (QTest::currentTestFailed())
        return;
    auto owned = std::make_unique<TRichEditDocument>();
    {
        QTextCursor c(owned.get());
        c.insertText(prose(12, 2));
        c.insertBlock();
        bigTable(c, 160, true);
        c.insertText(prose(9, 3));
    }
    edit.replaceDocument(std::move(owned));
    QTextDocument *doc = edit.document();
    auto *layout = qobject_cast<LazyTextLayout *>(doc->documentLayout());
    QVERIFY(layout);
    auto *table = qobject_cast<QTextTable *>(doc->rootFrame()->childFrames().value(0));
    QVERIFY(table);
    testing::shot(edit.viewport());
    if (laidOut)
        waitComplete(edit);
    int done = 0;
    QVERIFY(layout->tableBands(table, &done) > 4);
    QCOMPARE(done == layout->tableBands(table), laidOut);
    const QString before = doc->toPlainText();
    table->removeRows(0, 1);
    QCOMPARE(table->rows(), 159);
    compareWithQtLayout(edit);
    if (QTest::currentTestFailed())
        return;
    doc->undo();
    QCOMPARE(doc->toPlainText(), before);
    compareWithQtLayout(edit);
    if (QTest::currentTestFailed())
        return;
    waitComplete(edit);
    compareWithQtLayout(edit);
}

void TestRichEditLayout::jumpToTheEndBeforeTheLayoutIsDone()
{
    // A caret that blinks would make two pictures of the same text differ.
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    const auto restore = qScopeGuard([flash] { QApplication::setCursorFlashTime(flash); });
    TRichEdit edit;
    edit.resize(497, 425);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setText(manyParagraphs(20000));
    edit.setFocus();
    auto *layout = qobject_cast<LazyTextLayout *>(edit.document()->documentLayout());
    QVERIFY(layout);
    QVERIFY2(!layout->isComplete(), "the whole document was laid out at once");
    QTest::keyClick(&edit, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(edit.textCursor().position(), edit.document()->characterCount() - 1);
    QVERIFY(edit.viewport()->rect().contains(edit.cursorRect().center()));
    // The text in sight stays in sight while the paragraphs above it are laid out.
    const QPoint caret = edit.cursorRect().center();
    waitComplete(edit);
    QCoreApplication::processEvents();
    QCOMPARE(edit.cursorRect().center(), caret);
    QCOMPARE(edit.cursorForPosition(caret).position(), edit.textCursor().position());

    // What is in sight is what Qt's own layout shows there.
    const int scroll = edit.verticalScrollBar()->value();
    const QImage ours = testing::shot(edit.viewport());
    edit.document()->setDocumentLayout(nullptr);
    QAbstractTextDocumentLayout *qt = edit.document()->documentLayout();
    QVERIFY(!qobject_cast<LazyTextLayout *>(qt));
    qt->blockBoundingRect(edit.document()->lastBlock());
    QCoreApplication::processEvents();
    edit.verticalScrollBar()->setValue(scroll);
    QCOMPARE(edit.cursorRect().center(), caret);
    const QImage byQt = testing::shot(edit.viewport());
    if (byQt != ours)
        QFAIL(qPrintable(QStringLiteral("the end of the document is painted unlike Qt's layout paints it") + keepImages(ours, byQt)));
}

void TestRichEditLayout::longUnbrokenLineWrapsAtTheWidth()
{
    TRichEdit edit;
    edit.resize(497, 425);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setText(QStringLiteral("start ") + QString(256 * 1024, u'a') + QStringLiteral(" end"));
    QTextDocument *doc = edit.document();
    auto *layout = qobject_cast<LazyTextLayout *>(doc->documentLayout());
    QVERIFY(layout);
    const QTextBlock block = doc->firstBlock();
    const qreal available = doc->textWidth() - 2 * doc->documentMargin();
    const int count = layout->lineCount(block);
    int total = 0, offset = 0;
    QPointF origin;
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout->lineAt(block, i, &offset, &origin);
        QVERIFY2(line.naturalTextWidth() <= available + 0.5, qPrintable(QString::number(i)));
        if (i > 0 && i + 1 < count)
            QVERIFY2(line.naturalTextWidth() > available - 20, "a line of the word is not filled");
        QCOMPARE(offset + line.textStart(), total);
        total += line.textLength();
    }
    QCOMPARE(total, block.length() - 1);
    QCOMPARE(layout->lineAt(block, 0, &offset, &origin).textLength(), 6);
    QVERIFY(count > 256 * 1024 * 5 / int(available));
}

void TestRichEditLayout::typingAndMovingInALongParagraph()
{
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    const auto restore = qScopeGuard([flash] { QApplication::setCursorFlashTime(flash); });
    TRichEdit edit;
    edit.resize(497, 425);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QString word;
    for (int i = 0; i < 30000; ++i)
        word += QChar(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 37 + i / 7) % 64]);
    const QString text = QStringLiteral("first paragraph\n") + word + u' ' + prose(4000, 2) + QStringLiteral("\nlast one");
    edit.setText(text);
    edit.setFocus();
    waitComplete(edit);
    QTextDocument *doc = edit.document();
    auto *layout = qobject_cast<LazyTextLayout *>(doc->documentLayout());
    const QTextBlock paragraph = doc->findBlockByNumber(1);
    QVERIFY2(layout->inPieces(paragraph.position()), "the long paragraph was laid out whole");
    compareWithQtLayout(edit);
    const auto caretInView = [&] {
        const QRectF caret = layout->caretRect(edit.textCursor().position());
        const QPointF scroll(edit.horizontalScrollBar()->value(), edit.verticalScrollBar()->value());
        return edit.viewport()->rect().contains(caret.center().toPoint() - scroll.toPoint());
    };

    // Typed at its start, in the unbroken word, among the words and at its end, each time laid
    // out as Qt lays it out, the caret in sight; undone, the text is as it was.
    const int end = paragraph.position() + paragraph.length() - 1;
    for (const int at : {paragraph.position() + 3, paragraph.position() + 17000, paragraph.position() + 45000, end}) {
        QTextCursor c(doc);
        c.setPosition(at);
        edit.setTextCursor(c);
        QTest::keyClicks(&edit, QStringLiteral("q z"));
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QTest::keyClicks(&edit, QStringLiteral("xyz"));
        QVERIFY2(caretInView(), qPrintable(QStringLiteral("the caret typed at %1 is out of sight").arg(at)));
        QVERIFY(layout->inPieces(at));
        compareWithQtLayout(edit, false);
        for (int i = 0; i < 5 && edit.Text() != text; ++i)
            QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit.Text(), text);
    }
    compareWithQtLayout(edit, false);

    // Home, End, Up and Down go where they go in the same editor on Qt's layout.
    TRichEdit qt;
    qt.resize(edit.size());
    qt.show();
    QVERIFY(QTest::qWaitForWindowExposed(&qt));
    qt.setText(text);
    qt.document()->setDocumentLayout(nullptr);
    QVERIFY(!qobject_cast<LazyTextLayout *>(qt.document()->documentLayout()));
    qt.document()->documentLayout()->blockBoundingRect(qt.document()->lastBlock());
    const int keys[] = {Qt::Key_Home, Qt::Key_End, Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right};
    QList<int> positions = {3, paragraph.position(), paragraph.position() + 1, end, end - 1, end + 1, doc->characterCount() - 1};
    for (int i = 0; i < 120; ++i)
        positions << paragraph.position() + (i * 7919) % paragraph.length();
    const auto press = [](TRichEdit &e, int position, int key, Qt::KeyboardModifiers modifiers, int times) {
        QTextCursor c(e.document());
        c.setPosition(position);
        e.setTextCursor(c);
        for (int i = 0; i < times; ++i)
            QTest::keyClick(&e, Qt::Key(key), modifiers);
        return std::make_pair(e.textCursor().position(), e.textCursor().anchor());
    };
    for (const int position : positions) {
        for (const int key : keys) {
            const auto ours = press(edit, position, key, Qt::NoModifier, 1);
            const auto theirs = press(qt, position, key, Qt::NoModifier, 1);
            if (ours != theirs)
                QFAIL(qPrintable(QStringLiteral("key %1 at %2 went to %3, on Qt's layout to %4")
                                     .arg(key, 0, 16).arg(position).arg(ours.first).arg(theirs.first)));
            QVERIFY(caretInView());
            // What an input method is told of the caret.
            QInputMethodQueryEvent queryOurs(Qt::ImCursorRectangle), queryTheirs(Qt::ImCursorRectangle);
            QApplication::sendEvent(&edit, &queryOurs);
            QApplication::sendEvent(&qt, &queryTheirs);
            if (edit.verticalScrollBar()->value() == qt.verticalScrollBar()->value())
                QCOMPARE(queryOurs.value(Qt::ImCursorRectangle).toRectF(), queryTheirs.value(Qt::ImCursorRectangle).toRectF());
        }
    }
    // Down three times keeps the column it started from; Shift+Down selects.
    for (const int position : {paragraph.position() + 20010, paragraph.position() + 40007, end - 30}) {
        QCOMPARE(press(edit, position, Qt::Key_Down, Qt::ShiftModifier, 3), press(qt, position, Qt::Key_Down, Qt::ShiftModifier, 3));
        QCOMPARE(press(edit, position, Qt::Key_Up, Qt::NoModifier, 3), press(qt, position, Qt::Key_Up, Qt::NoModifier, 3));
        QCOMPARE(press(edit, position, Qt::Key_End, Qt::ShiftModifier, 1), press(qt, position, Qt::Key_End, Qt::ShiftModifier, 1));
    }

    // Delete three times, and once undone, as on Qt's layout; a character of two code units
    // goes whole.
    for (const int position : {paragraph.position() + 700, paragraph.position() + 40000}) {
        for (TRichEdit *e : {&edit, &qt}) {
            QTextCursor c(e->document());
            c.setPosition(position);
            c.insertText(QStringLiteral("e\u0301\U0001F600"));
            c.setPosition(position);
            e->setTextCursor(c);
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(e, Qt::Key_Delete);
        }
        QCOMPARE(edit.Text(), qt.Text());
        QCOMPARE(edit.textCursor().position(), qt.textCursor().position());
        QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(&qt, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit.Text(), qt.Text());
        QCOMPARE(edit.textCursor().position(), qt.textCursor().position());
        QCOMPARE(press(edit, position, Qt::Key_Right, Qt::ShiftModifier, 2), press(qt, position, Qt::Key_Right, Qt::ShiftModifier, 2));
        QCOMPARE(press(edit, position + 4, Qt::Key_Left, Qt::NoModifier, 2), press(qt, position + 4, Qt::Key_Left, Qt::NoModifier, 2));
    }
    compareWithQtLayout(edit, false);

    QTextCursor c(doc);
    // Page Down moves the caret about a view's height down and keeps it in sight.
    c.setPosition(paragraph.position() + 100);
    edit.setTextCursor(c);
    const double before = layout->caretRect(edit.textCursor().position()).top();
    QTest::keyClick(&edit, Qt::Key_PageDown);
    const double moved = layout->caretRect(edit.textCursor().position()).top() - before;
    QVERIFY2(moved > edit.viewport()->height() / 2 && moved <= edit.viewport()->height() + 30, qPrintable(QString::number(moved)));
    QVERIFY(caretInView());
    QTest::keyClick(&edit, Qt::Key_PageUp);
    QVERIFY(std::abs(layout->caretRect(edit.textCursor().position()).top() - before) < 30);
}

// A line of one character over and over breaks after the same number of characters on every
// line, so an edit moves every later break by what it added, or not at all: the lines after it
// are still the ones a fresh layout of the text gives.
void TestRichEditLayout::typingInALineOfOneCharacter()
{
    TRichEdit edit;
    edit.resize(497, 425);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    const QString text = QString(60000, u'a') + QStringLiteral(" words last\nand a short one");
    edit.setText(text);
    edit.setFocus();
    waitComplete(edit);
    QTextDocument *doc = edit.document();
    auto *layout = qobject_cast<LazyTextLayout *>(doc->documentLayout());
    const QTextBlock paragraph = doc->firstBlock();
    QVERIFY2(layout->inPieces(paragraph.position()), "the long paragraph was laid out whole");
    compareWithQtLayout(edit);
    const int end = paragraph.position() + paragraph.length() - 1;
    // Narrower and wider characters than the line's, the same one, several at once, removed.
    const struct
    {
        int at;
        const char *typed;
        int removed;
    } edits[] = {{0, "a", 0}, {1, "W", 0}, {20, "a", 0}, {300, "iiiii", 0}, {12000, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},
                 {9000, "", 1}, {30000, "", 17}, {40000, "x y", 2}, {end - 5000, "a", 0}, {end - 20, "a", 1}};
    for (const auto &e : edits) {
        QTextCursor c(doc);
        c.setPosition(e.at);
        edit.setTextCursor(c);
        for (int i = 0; i < e.removed; ++i)
            QTest::keyClick(&edit, Qt::Key_Delete);
        QTest::keyClicks(&edit, QString::fromLatin1(e.typed));
        QVERIFY(layout->inPieces(e.at));
        compareWithQtLayout(edit);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("after typing \"%1\" at %2").arg(QString::fromLatin1(e.typed)).arg(e.at)));
        // A second edit at the same place lays out from what the first one left.
        QTest::keyClick(&edit, Qt::Key_Backspace);
        compareWithQtLayout(edit);
        for (int i = 0; i < 40 && edit.Text() != text; ++i)
            QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit.Text(), text);
        compareWithQtLayout(edit);
    }
}

// A double click selects a word and a drag with the button down extends the selection by
// words, in a paragraph in pieces as in the same editor on Qt's layout.
void TestRichEditLayout::doubleClickAndDragSelectsByWords()
{
    const QString text = prose(4000, 3) + QStringLiteral("\nlast one");
    TRichEdit edit, qt;
    for (TRichEdit *e : {&edit, &qt}) {
        e->resize(497, 425);
        e->show();
        QVERIFY(QTest::qWaitForWindowExposed(e));
        e->setText(text);
    }
    qt.document()->setDocumentLayout(nullptr);
    QVERIFY(!qobject_cast<LazyTextLayout *>(qt.document()->documentLayout()));
    auto *layout = qobject_cast<LazyTextLayout *>(edit.document()->documentLayout());
    QVERIFY(layout);
    QVERIFY2(layout->inPieces(0), "the long paragraph was laid out whole");
    // Where a position is shown, a little right of the caret's place there.
    const auto pointAt = [&](int position, int dx) {
        const QRectF caret = layout->caretRect(position);
        return QPoint(int(caret.left()) + dx, int(caret.center().y())) - QPoint(edit.horizontalScrollBar()->value(), edit.verticalScrollBar()->value());
    };
    const auto selection = [](const TRichEdit &e) { return std::make_pair(e.textCursor().anchor(), e.textCursor().position()); };
    int extended = 0;
    for (const int start : {403, 1203, 2010}) {
        // Within the first lines, so that both show it without scrolling.
        const QPoint origin = pointAt(start, 2);
        QVERIFY(edit.viewport()->rect().contains(origin));
        for (TRichEdit *e : {&edit, &qt}) {
            QTest::mousePress(e->viewport(), Qt::LeftButton, {}, origin);
            QTest::mouseRelease(e->viewport(), Qt::LeftButton, {}, origin);
            QTest::mousePress(e->viewport(), Qt::LeftButton, {}, origin);
            QTest::mouseDClick(e->viewport(), Qt::LeftButton, {}, origin);
        }
        QVERIFY2(edit.textCursor().hasSelection(), "a double click selected no word");
        QCOMPARE(selection(edit), selection(qt));
        const int word = edit.textCursor().selectionEnd() - edit.textCursor().selectionStart();
        // Along the line, onto the lines below and above, back into the word.
        for (const int to : {7, 31, 85, 170, 260, 90, -40, -180, 2, -9}) {
            for (const int dx : {1, 6}) {
                const QPoint p = pointAt(start + to, dx);
                QTest::mouseMove(edit.viewport(), p);
                QTest::mouseMove(qt.viewport(), p);
                if (selection(edit) != selection(qt))
                    QFAIL(qPrintable(QStringLiteral("dragged from %1 to %2: selected %3..%4, on Qt's layout %5..%6")
                                         .arg(start).arg(start + to).arg(selection(edit).first).arg(selection(edit).second)
                                         .arg(selection(qt).first).arg(selection(qt).second)));
                // The view stays where it is, as the area does not follow a drag inside it.
                QCOMPARE(edit.verticalScrollBar()->value(), qt.verticalScrollBar()->value());
                const QTextCursor c = edit.textCursor();
                if (c.selectionEnd() - c.selectionStart() > word)
                    ++extended;
            }
        }
        QTest::mouseRelease(edit.viewport(), Qt::LeftButton, {}, pointAt(start - 9, 1));
        QTest::mouseRelease(qt.viewport(), Qt::LeftButton, {}, pointAt(start - 9, 1));
        QCOMPARE(selection(edit), selection(qt));
    }
    QVERIFY2(extended > 10, "a drag never extended the selection past the double-clicked word");
}

// The area's accessible interface gives a paragraph in pieces line by line, and the places of
// its characters, as Qt's interface gives them for the same paragraph on Qt's layout.
void TestRichEditLayout::screenReaderSeesTheLines()
{
    const QString text = QStringLiteral("first paragraph\n") + prose(4000, 5) + QStringLiteral("\nlast one");
    TRichEdit edit, qt;
    for (TRichEdit *e : {&edit, &qt}) {
        e->resize(497, 425);
        e->show();
        QVERIFY(QTest::qWaitForWindowExposed(e));
        e->setText(text);
    }
    qt.document()->setDocumentLayout(nullptr);
    QVERIFY(!qobject_cast<LazyTextLayout *>(qt.document()->documentLayout()));
    qt.document()->documentLayout()->blockBoundingRect(qt.document()->lastBlock());
    auto *layout = qobject_cast<LazyTextLayout *>(edit.document()->documentLayout());
    QVERIFY(layout);
    const QTextBlock paragraph = edit.document()->findBlockByNumber(1);
    QVERIFY2(layout->inPieces(paragraph.position()), "the long paragraph was laid out whole");
    QAccessibleInterface *ours = QAccessible::queryAccessibleInterface(&edit);
    QAccessibleInterface *theirs = QAccessible::queryAccessibleInterface(&qt);
    QVERIFY(ours && theirs);
    QCOMPARE(ours->role(), theirs->role());
    QCOMPARE(ours->text(QAccessible::Value), theirs->text(QAccessible::Value));
    QVERIFY(ours->editableTextInterface());
    QAccessibleTextInterface *a = ours->textInterface();
    QAccessibleTextInterface *b = theirs->textInterface();
    QVERIFY(a && b);
    QCOMPARE(a->characterCount(), b->characterCount());

    // Every line, as a screen reader reads on from line to line.
    const int end = a->characterCount();
    int lines = 0;
    for (int at = 0, guard = 0; at < end && guard < 2000; ++guard) {
        int startA = -1, endA = -1, startB = -1, endB = -1;
        const QString lineA = a->textAtOffset(at, QAccessible::LineBoundary, &startA, &endA);
        const QString lineB = b->textAtOffset(at, QAccessible::LineBoundary, &startB, &endB);
        if (startA != startB || endA != endB || lineA != lineB)
            QFAIL(qPrintable(QStringLiteral("the line at %1 is %2..%3, on Qt's layout %4..%5").arg(at).arg(startA).arg(endA).arg(startB).arg(endB)));
        const QString afterA = a->textAfterOffset(at, QAccessible::LineBoundary, &startA, &endA);
        const QString afterB = b->textAfterOffset(at, QAccessible::LineBoundary, &startB, &endB);
        if (startA != startB || endA != endB || afterA != afterB)
            QFAIL(qPrintable(QStringLiteral("the line after %1 is %2..%3, on Qt's layout %4..%5").arg(at).arg(startA).arg(endA).arg(startB).arg(endB)));
        // After a paragraph's last line Qt gives that line again: the next one starts past its end.
        int nextStart = -1, nextEnd = -1;
        b->textAtOffset(at, QAccessible::LineBoundary, &nextStart, &nextEnd);
        at = startB > at ? startB : nextEnd + 1;
        ++lines;
    }
    QVERIFY2(lines > 300, qPrintable(QStringLiteral("%1 lines").arg(lines)));
    // The line before, a word, and characters' rectangles here and there (the windows may stand
    // in different places on the screen).
    const QPoint shift = qt.viewport()->mapToGlobal(QPoint(0, 0)) - edit.viewport()->mapToGlobal(QPoint(0, 0));
    for (int i = 0; i < 60; ++i) {
        const int at = paragraph.position() + (i * 7919) % paragraph.length();
        int startA = -1, endA = -1, startB = -1, endB = -1;
        QCOMPARE(a->textBeforeOffset(at, QAccessible::LineBoundary, &startA, &endA),
                 b->textBeforeOffset(at, QAccessible::LineBoundary, &startB, &endB));
        QCOMPARE(std::make_pair(startA, endA), std::make_pair(startB, endB));
        QCOMPARE(a->textAtOffset(at, QAccessible::WordBoundary, &startA, &endA),
                 b->textAtOffset(at, QAccessible::WordBoundary, &startB, &endB));
        const QRect rectA = a->characterRect(at), rectB = b->characterRect(at);
        if (rectA.translated(shift) != rectB)
            QFAIL(qPrintable(QStringLiteral("character %1 at (%2,%3 %4x%5), on Qt's layout (%6,%7 %8x%9)").arg(at)
                                 .arg(rectA.x() + shift.x()).arg(rectA.y() + shift.y()).arg(rectA.width()).arg(rectA.height())
                                 .arg(rectB.x()).arg(rectB.y()).arg(rectB.width()).arg(rectB.height())));
        QVERIFY(rectB.isValid());
    }
    // The rectangles follow the view when it scrolls.
    edit.verticalScrollBar()->setValue(300);
    qt.verticalScrollBar()->setValue(300);
    const int at = paragraph.position() + 3001;
    QCOMPARE(a->characterRect(at).translated(shift), b->characterRect(at));
    QCOMPARE(a->offsetAtPoint(a->characterRect(at).center()), at);
}

// Real documents with tables, lists and pictures, opened as Open opens them, are laid out as Qt
// lays them out, paragraph by paragraph; a row for each document the area's own layout lays out.
void TestRichEditLayout::corpusDocumentsAsQtLaysThemOut_data()
{
    QTest::addColumn<QString>("path");
    const CorpusDocuments &documents = corpusDocuments();
    if (!documents.missing.isEmpty())
        QSKIP(qPrintable(documents.missing));
    for (const auto &[path, own] : documents.list)
        if (own)
            QTest::newRow(qPrintable(QDir(documents.root).relativeFilePath(path))) << path;
}

void TestRichEditLayout::corpusDocumentsAsQtLaysThemOut()
{
    QFETCH(QString, path);
    // A caret that blinks would make two pictures of the same text differ.
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    const auto restore = qScopeGuard([flash] { QApplication::setCursorFlashTime(flash); });
    TRichEdit edit;
    edit.resize(497, 425);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.activateWindow();
    edit.setFocus();
    QTRY_VERIFY2_WITH_TIMEOUT(edit.hasFocus(), "the area did not get the focus", 5000);
    edit.Lines().LoadFromFile(path);
    QVERIFY2(qobject_cast<LazyTextLayout *>(edit.document()->documentLayout()), "the document is left to Qt's layout");
    waitComplete(edit);
    handOverAndCompare(edit);
}

// Most of those documents are laid out by the area's own layout, not left to Qt's.
void TestRichEditLayout::corpusDocumentsMostlyUnderTheOwnLayout()
{
    const CorpusDocuments &documents = corpusDocuments();
    if (!documents.missing.isEmpty())
        QSKIP(qPrintable(documents.missing));
    const auto own = std::count_if(documents.list.begin(), documents.list.end(), [](const auto &d) { return d.second; });
    const auto qt = documents.list.size() - own;
    qInfo("%d documents under the own layout, %d under Qt's", int(own), int(qt));
    QVERIFY2(own > 4 * qt, "most documents with tables, lists and pictures are left to Qt's layout");
}

LISTRON_TEST_MAIN(TestRichEditLayout)
#include "tst_richedit_layout.moc"
