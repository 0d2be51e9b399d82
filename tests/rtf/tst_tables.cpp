#include "common/testrun.h"
#include "rtf/document.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

// Tables read into QTextTable, written back as rows and read again the same.

namespace {

QString describe(QTextFrame *frame);

// A cell's or the document's items: blocks by their text ("-" when empty), tables in braces
// with rows split by " ; " and cells by " | ", a spanning cell followed by @rows x columns.
// The block Qt keeps in front of a table at the start of the document or a cell, where the
// file has no paragraph, is left out; the one Qt keeps after each table shows as "-".
QString describeItems(QTextFrame::iterator it)
{
    QStringList items;
    for (; !it.atEnd(); ++it) {
        if (auto *t = qobject_cast<QTextTable *>(it.currentFrame())) {
            QStringList rows;
            for (int r = 0; r < t->rows(); ++r) {
                QStringList cells;
                for (int c = 0; c < t->columns(); ++c) {
                    const QTextTableCell cell = t->cellAt(r, c);
                    if (cell.row() != r || cell.column() != c)
                        continue;
                    QString d = describeItems(cell.begin());
                    if (cell.rowSpan() > 1 || cell.columnSpan() > 1)
                        d += QStringLiteral(" @%1x%2").arg(cell.rowSpan()).arg(cell.columnSpan());
                    cells << d;
                }
                rows << cells.join(QLatin1String(" | "));
            }
            items << u'{' + rows.join(QLatin1String(" ; ")) + u'}';
        } else if (it.currentFrame()) {
            items << describe(it.currentFrame());
        } else {
            const QTextBlock b = it.currentBlock();
            QTextFrame::iterator next = it;
            ++next;
            if (items.isEmpty() && b.length() <= 1 && b.blockFormat().boolProperty(rtf::TableBlockProperty)
                && !next.atEnd() && next.currentFrame())
                continue;
            items << (b.text().isEmpty() ? QStringLiteral("-") : b.text());
        }
    }
    return items.join(QLatin1String(" / "));
}

QString describe(QTextFrame *frame)
{
    return describeItems(frame->begin());
}

QString describe(const QByteArray &rtf)
{
    QTextDocument doc;
    if (!rtf::readRtf(rtf, doc).ok())
        return QStringLiteral("<not read>");
    return describe(doc.rootFrame());
}

rtf::WriteOptions options()
{
    rtf::WriteOptions o;
    o.defaultFont = QFont(QStringLiteral("Arial"));
    o.defaultFont.setPointSize(10);
    return o;
}

QTextTable *firstTable(QTextDocument &doc)
{
    for (auto it = doc.rootFrame()->begin(); !it.atEnd(); ++it)
        if (auto *t = qobject_cast<QTextTable *>(it.currentFrame()))
            return t;
    return nullptr;
}

} // namespace

class tst_Tables : public QObject
{
    Q_OBJECT

private slots:
    void structure_data();
    void structure();
    void formatting();
    void rowsWithOtherLeftEdges_data();
    void rowsWithOtherLeftEdges();
    void bounded();
};

void tst_Tables::structure_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");

    QTest::newRow("text before and after stays outside")
        << QByteArray("{\\rtf1 before\\par\\trowd\\cellx1000\\cellx2000\\pard\\intbl A\\cell B\\cell\\row"
                      "\\pard after\\par}")
        << QStringLiteral("before / {A | B} / after");
    QTest::newRow("rows of a table are one table")
        << QByteArray("{\\rtf1 \\trowd\\cellx100\\cellx200\\intbl A\\cell B\\cell\\row\\trowd\\cellx100\\cellx200"
                      "\\intbl C\\cell\\cell\\row\\pard after}")
        << QStringLiteral("{A | B ; C | -} / after");
    QTest::newRow("a paragraph still in the table after a row starts the next row")
        << QByteArray("{\\rtf1 \\trowd\\cellx100\\intbl A\\cell\\row B\\cell\\row\\pard after}")
        << QStringLiteral("{A ; B} / after");
    QTest::newRow("several paragraphs in a cell")
        << QByteArray("{\\rtf1 \\trowd\\cellx1000\\pard\\intbl one\\par\\qc two\\par\\cell\\row\\pard x\\par}")
        << QStringLiteral("{one / two / -} / x");
    QTest::newRow("horizontally merged cells are one, text of both kept")
        << QByteArray("{\\rtf1 \\trowd\\clmgf\\cellx1000\\clmrg\\cellx2000\\cellx3000\\pard\\intbl A\\cell B\\cell C\\cell\\row"
                      "\\trowd\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl D\\cell E\\cell F\\cell\\row}")
        << QStringLiteral("{A / B @1x2 | C ; D | E | F} / -");
    QTest::newRow("empty merged cell adds no paragraph")
        << QByteArray("{\\rtf1 \\trowd\\clmgf\\cellx1000\\clmrg\\cellx2000\\pard\\intbl A\\cell\\cell\\row}")
        << QStringLiteral("{A} / -");
    QTest::newRow("vertically merged cells")
        << QByteArray("{\\rtf1 \\trowd\\clvmgf\\cellx1000\\cellx2000\\pard\\intbl A\\cell B\\cell\\row"
                      "\\trowd\\clvmrg\\cellx1000\\cellx2000\\pard\\intbl\\cell D\\cell\\row}")
        << QStringLiteral("{A @2x1 | B ; D} / -");
    QTest::newRow("a wider cell spans the columns of the rows around it")
        << QByteArray("{\\rtf1 \\trowd\\cellx1000\\cellx2000\\pard\\intbl A\\cell B\\cell\\row"
                      "\\trowd\\cellx2000\\pard\\intbl C\\cell\\row}")
        << QStringLiteral("{A | B ; C @1x2} / -");
    QTest::newRow("nested table inside a cell")
        << QByteArray("{\\rtf1 \\trowd\\cellx3000\\cellx6000\\pard\\intbl Outer\\cell"
                      "\\pard\\intbl\\itap2 N1\\nestcell N2\\nestcell{\\*\\nesttableprops\\trowd\\cellx1000\\cellx2000\\nestrow}"
                      "{\\nonesttables\\par}\\pard\\intbl\\itap2 N3\\nestcell N4\\nestcell"
                      "{\\*\\nesttableprops\\trowd\\cellx1000\\cellx2000\\nestrow}{\\nonesttables\\par}"
                      "\\pard\\intbl tail\\cell\\row\\pard after\\par}")
        << QStringLiteral("{Outer | {N1 | N2 ; N3 | N4} / tail} / after");
    QTest::newRow("nested cell text before the nested rows stays before them")
        << QByteArray("{\\rtf1 \\trowd\\cellx3000\\pard\\intbl head\\par\\pard\\intbl\\itap2 x\\nestcell"
                      "{\\*\\nesttableprops\\trowd\\cellx1000\\nestrow}\\pard\\intbl\\cell\\row}")
        << QStringLiteral("{head / {x} / -} / -");
    // Broken tables keep all their text, in reading order.
    QTest::newRow("no row end at the end of the file")
        << QByteArray("{\\rtf1 \\trowd\\cellx1000\\cellx2000\\pard\\intbl one\\cell two\\cell three")
        << QStringLiteral("{one | two | three} / -");
    QTest::newRow("more cells than cell edges")
        << QByteArray("{\\rtf1 \\trowd\\cellx1000\\pard\\intbl a\\cell b\\cell c\\cell\\row}")
        << QStringLiteral("{a | b | c} / -");
    QTest::newRow("cell outside a table is a tab")
        << QByteArray("{\\rtf1 a\\cell b\\par}") << QStringLiteral("a\tb");
    QTest::newRow("row end outside a table ends the paragraph")
        << QByteArray("{\\rtf1 a\\row b}") << QStringLiteral("a / b");
    QTest::newRow("nesting depth with levels missing")
        << QByteArray("{\\rtf1 \\trowd\\cellx1000\\pard\\intbl\\itap3 deep\\nestcell\\pard\\intbl\\itap1 top\\cell\\row}")
        << QStringLiteral("{{{deep} / -} / top} / -");
    QTest::newRow("nested cells without a nested row end")
        << QByteArray("{\\rtf1 \\intbl x\\nestcell{\\*\\nesttableprops\\nestrow}y\\cell\\row}")
        << QStringLiteral("{x / {-} / y} / -");
    QTest::newRow("cell edges that do not grow")
        << QByteArray("{\\rtf1 \\trowd\\cellx2000\\cellx1000\\cellx1000\\pard\\intbl a\\cell b\\cell c\\cell\\row}")
        << QStringLiteral("{a | b | c} / -");
    QTest::newRow("two tables with a section break between stay two")
        << QByteArray("{\\rtf1 \\trowd\\cellx1000\\pard\\intbl a\\cell\\row\\pard\\sect"
                      "\\trowd\\cellx1000\\cellx2000\\pard\\intbl b\\cell c\\cell\\row}")
        << QStringLiteral("{a} / - / {b | c} / -");
}

// Read as expected; written and read again the same; written again the same bytes.
void tst_Tables::structure()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    QCOMPARE(describe(doc.rootFrame()), expected);
    const QByteArray saved = rtf::writeRtf(doc, options());
    QTextDocument again;
    QVERIFY(rtf::readRtf(saved, again).ok());
    QCOMPARE(describe(again.rootFrame()), expected);
    QCOMPARE(rtf::writeRtf(again, options()), saved);
}

void tst_Tables::formatting()
{
    const QByteArray rtf("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
                         "\\trowd\\trgaph108\\trleft-108\\trqc\\clcbpat1\\clbrdrb\\brdrs\\brdrw30\\brdrcf2\\clvertalc\\cellx1392"
                         "\\cellx4392\\pard\\intbl\\qr A\\cell B\\cell\\row}");
    QTextDocument read;
    QVERIFY(rtf::readRtf(rtf, read).ok());
    QTextDocument readAgain;
    QVERIFY(rtf::readRtf(rtf::writeRtf(read, options()), readAgain).ok());
    for (QTextDocument *d : {&read, &readAgain}) {
        QTextDocument &doc = *d;
        QTextTable *t = firstTable(doc);
        QVERIFY2(t, "no table");
        const QTextTableFormat tf = t->format();
        QCOMPARE(tf.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        const QList<QTextLength> widths = tf.columnWidthConstraints();
        QCOMPARE(widths.size(), 2);
        // From the row's own left edge: 1392 + 108 and 3000 twips, at 15 twips a pixel.
        QCOMPARE(widths[0].rawValue(), 100.0);
        QCOMPARE(widths[1].rawValue(), 200.0);
        QCOMPARE(tf.cellPadding(), 108 / 15.0);
        const QTextTableCellFormat cell = t->cellAt(0, 0).format().toTableCellFormat();
        QCOMPARE(cell.background().color(), QColor(255, 0, 0));
        QCOMPARE(cell.bottomBorder(), 2.0);
        QCOMPARE(cell.bottomBorderBrush().color(), QColor(0, 0, 255));
        QCOMPARE(cell.verticalAlignment(), QTextCharFormat::AlignMiddle);
        QVERIFY(!t->cellAt(0, 1).format().hasProperty(QTextFormat::BackgroundBrush));
        QCOMPARE(t->cellAt(0, 0).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                 Qt::AlignRight | Qt::AlignAbsolute);
        // The cell's shading is no highlight of its text.
        QVERIFY(!t->cellAt(0, 0).firstCursorPosition().block().begin().fragment().charFormat().hasProperty(
            QTextFormat::BackgroundBrush));
    }
}

void tst_Tables::rowsWithOtherLeftEdges_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<int>("left");   // twips: where the table starts on screen and in the saved rows
    QTest::addColumn<QByteArray>("edges");
    QTest::newRow("first row further right")
        << QByteArray("\\trowd\\trleft0\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\cell\\row"
                      "\\trowd\\trleft-100\\cellx4000\\pard\\intbl c\\cell\\row")
        << -100 << QByteArray("\\cellx2000\\cellx4000");
    QTest::newRow("first row further left")
        << QByteArray("\\trowd\\trleft-100\\cellx4000\\pard\\intbl c\\cell\\row"
                      "\\trowd\\trleft0\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\cell\\row")
        << -100 << QByteArray("\\cellx2000\\cellx4000");
    QTest::newRow("both rows right of the margin")
        << QByteArray("\\trowd\\trleft600\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\cell\\row"
                      "\\trowd\\trleft300\\cellx4000\\pard\\intbl c\\cell\\row")
        << 300 << QByteArray("\\cellx2000\\cellx4000");
}

// Rows that start at other edges share one grid, which starts at the leftmost of them: the
// columns stand where the file put them, on screen and in the saved rows.
void tst_Tables::rowsWithOtherLeftEdges()
{
    QFETCH(QByteArray, rows);
    QFETCH(int, left);
    QFETCH(QByteArray, edges);
    QTextDocument doc;
    QVERIFY(rtf::readRtf("{\\rtf1 " + rows + "}", doc).ok());
    QTextTable *t = firstTable(doc);
    QVERIFY2(t, "no table");
    QCOMPARE(t->format().leftMargin(), std::max(0, left) / 15.0);
    const QList<QTextLength> widths = t->format().columnWidthConstraints();
    QCOMPARE(widths.size(), 2);
    QCOMPARE(widths[0].rawValue(), (2000 - left) / 15.0);
    QCOMPARE(widths[1].rawValue(), 2000 / 15.0);
    const QByteArray saved = rtf::writeRtf(doc, options());
    const QByteArray rowLeft = "\\trleft" + QByteArray::number(left);
    QCOMPARE(saved.count(rowLeft + "\\cellx"), 2);
    QVERIFY2(saved.contains(rowLeft + edges + "\\pard"), saved.constData());
    QVERIFY2(saved.contains(rowLeft + "\\cellx4000\\pard"), saved.constData());
}

// A table whose rows all have different edges would make a grid of rows x edges cells; it is
// read into tables of a size in proportion to the cells the file has.
void tst_Tables::bounded()
{
    QByteArray rtf("{\\rtf1 ");
    const int rows = 2000;
    for (int r = 0; r < rows; ++r)
        rtf += "\\trowd\\cellx" + QByteArray::number(100 + r) + "\\pard\\intbl c\\cell\\row";
    rtf += "}";
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    qint64 cells = 0;
    int texts = 0;
    for (auto it = doc.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (auto *t = qobject_cast<QTextTable *>(it.currentFrame()))
            cells += qint64(t->rows()) * t->columns();
    }
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        texts += b.text() == u"c";
    QCOMPARE(texts, rows);
    QVERIFY2(cells <= 16 * rows, qPrintable(QString::number(cells)));
}

LISTRON_TEST_GUILESS_MAIN(tst_Tables)
#include "tst_tables.moc"
