#include "common/libreoffice.h"
#include "common/testmain.h"
#include "common/widgets.h"
#include "platform/trichedit.h"
#include "platform/trichedit_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>

#include <functional>

// What the editing area draws that Qt's block format cannot hold: list markers where the file
// puts them, and paragraph borders and shading, under either layout a document can have.

namespace {

std::unique_ptr<QTextDocument> read(const QByteArray &rtf)
{
    auto doc = std::make_unique<TRichEditDocument>();
    if (!rtf::readRtf(rtf, *doc).ok())
        return nullptr;
    return doc;
}

QTextBlock blockStarting(const QTextDocument &doc, const QString &text)
{
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.text().startsWith(text))
            return b;
    return {};
}

// The area of block's lines, from its first line's top to its last's bottom, in the viewport.
QRectF linesOf(const TRichEdit &edit, const QTextBlock &block)
{
    const QRectF r = edit.document()->documentLayout()->blockBoundingRect(block);
    const QTextLayout *tl = block.layout();
    const QTextLine first = tl->lineAt(0), last = tl->lineAt(tl->lineCount() - 1);
    return QRectF(r.left(), r.top() + first.y(), r.width(), last.y() + last.height() - first.y());
}

bool dark(const QColor &c)
{
    return c.red() < 128 && c.green() < 128 && c.blue() < 128;
}

void show(TRichEdit &edit, std::unique_ptr<QTextDocument> doc)
{
    edit.resize(420, 400);
    edit.replaceDocument(std::move(doc));
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QCoreApplication::processEvents();
}

const QByteArray ListTable = "{\\*\\listtable{\\list{\\listlevel\\levelnfc0\\levelstartat3{\\leveltext\\'02\\'00.;}"
                             "{\\levelnumbers\\'01;}}\\listid1}}"
                             "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}";

const QByteArray Borders =
    "\\pard\\sa120 plain\\par"
    "\\pard\\sa120\\box\\brdrs\\brdrw15\\brdrcf1\\brsp0 boxed\\par"
    "\\pard\\sa120\\par"
    "\\pard\\sa120\\brdrb\\brdrdb\\brdrw15\\brdrcf2 double under\\par"
    "\\pard\\sa120\\par"
    "\\pard\\sa120\\cbpat3 shaded\\par"
    "\\pard\\sa120\\cbpat3 shaded too\\par"
    "\\pard\\sa120 after\\par";

QByteArray bordersDocument(bool withList)
{
    return "{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Serif;}}{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;"
           "\\red255\\green255\\blue0;}"
        + (withList ? ListTable : QByteArray()) + Borders
        + (withList ? "{\\listtext 3.\\tab}\\pard\\fi-360\\li720\\ls1 item\\par" : "") + "}";
}

// 1300 items counted from 3, in three parts.
QByteArray longList()
{
    QByteArray body;
    for (int i = 0; i < 1300; ++i)
        body += "\\pard\\fi-360\\li720\\ls1 i" + QByteArray::number(i) + "\\par";
    return "{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Serif;}}" + ListTable + body + "}";
}

bool inked(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (dark(image.pixelColor(x, y)))
                return true;
    return false;
}

// What the area shows before block's first line's text, the caret kept out of it: once the
// layout around the block has settled (the same twice, a second apart at most), else empty.
QImage markerShown(TRichEdit &edit, const QTextBlock &block)
{
    QTextCursor c(block);
    c.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(c);
    QImage last;
    for (int attempt = 0; attempt < 50; ++attempt) {
        edit.ensureCursorVisible();
        QCoreApplication::processEvents();
        const QImage image = testing::shot(edit.viewport());
        const QRectF band = linesOf(edit, block).translated(-edit.horizontalScrollBar()->value(),
                                                            -edit.verticalScrollBar()->value());
        const int textStart = edit.cursorRect(QTextCursor(block)).left() - 2;
        const QImage shown = image.copy(QRect(0, int(band.top()), textStart, int(block.layout()->lineAt(0).height())));
        if (inked(shown) && shown == last)
            return shown;
        last = shown;
        QTest::qWait(20);
    }
    return QImage();
}


// An outline: two levels showing the numbers above ("2.1."), a third of letters.
QByteArray outline()
{
    QByteArray body;
    const auto item = [&](int level, const char *text) {
        body += "\\pard\\fi-360\\li" + QByteArray::number(720 * (level + 1)) + "\\ls1\\ilvl" + QByteArray::number(level)
            + ' ' + text + "\\par";
    };
    item(0, "a");
    item(1, "a1");
    item(1, "a2");
    item(0, "b");
    item(1, "b1");
    item(2, "b1x");
    item(1, "b2");
    item(0, "c");
    item(1, "c1");
    return "{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Serif;}}{\\*\\listtable{\\list"
           "{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}"
           "{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'04\\'00.\\'01.;}{\\levelnumbers\\'01\\'03;}}"
           "{\\listlevel\\levelnfc4\\levelstartat1{\\leveltext\\'02\\'02);}{\\levelnumbers\\'01;}}"
           "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"
        + body + "\\pard end\\par}";
}

// What the area draws once it has painted: "text marker" for each item drawn, joined by " / ".
QString markersDrawn(TRichEdit &edit)
{
    edit.viewport()->repaint();
    QStringList out;
    for (const auto &[block, marker] : edit.markersDrawn())
        out << edit.document()->findBlockByNumber(block).text() + u' ' + marker;
    return out.join(QLatin1String(" / "));
}

// The markers of doc's items, in the same form.
QString markersOf(const QTextDocument &doc)
{
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.textList())
            out << b.text() + u' ' + rtf::listMarker(b);
    return out.join(QLatin1String(" / "));
}

// Selects the text from the start of paragraph from to the end of paragraph to.
void selectParagraphs(TRichEdit &edit, const QString &from, const QString &to)
{
    QTextCursor c(blockStarting(*edit.document(), from));
    const QTextBlock last = blockStarting(*edit.document(), to);
    c.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    edit.setTextCursor(c);
}

void caretAt(TRichEdit &edit, const QString &paragraph, bool atEnd)
{
    QTextCursor c(blockStarting(*edit.document(), paragraph));
    if (atEnd)
        c.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(c);
}
} // namespace

class TestRichEditParagraphs : public QObject
{
    Q_OBJECT

private slots:
    void listItemsHang_data();
    void listItemsHang();
    void bordersAndShading_data();
    void bordersAndShading();
    void typedWordKeepsBorders();
    void longListRenumbersAfterKeys();
    void outlineMarkersShownAsSaved();
    void enterKeepsAnItemsSpaceAfter_data();
    void enterKeepsAnItemsSpaceAfter();
};

void TestRichEditParagraphs::listItemsHang_data()
{
    QTest::addColumn<QByteArray>("indents");
    QTest::addColumn<int>("marker");    // where the marker starts, pixels from a plain line's start
    QTest::addColumn<int>("firstLine"); // where the first line's text starts
    QTest::addColumn<int>("otherLines");

    QTest::newRow("hanging") << QByteArray("\\fi-360\\li720") << 24 << 48 << 48;
    QTest::newRow("hanging further in") << QByteArray("\\fi-720\\li1440") << 48 << 96 << 96;
    // A first line that does not hang has its text at the next tab stop after the marker.
    QTest::newRow("not hanging") << QByteArray("\\fi0\\li0") << 0 << 48 << 0;
    QTest::newRow("indented first line") << QByteArray("\\fi360\\li720") << 72 << 96 << 48;
}

// The marker stands at the item's first-line indent and every line of its text lines up at
// the item's indent (or after the marker's tab), as Word and LibreOffice show them.
void TestRichEditParagraphs::listItemsHang()
{
    QFETCH(QByteArray, indents);
    QFETCH(int, marker);
    QFETCH(int, firstLine);
    QFETCH(int, otherLines);
    TRichEdit edit;
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Serif;}}" + ListTable + "\\pard plain\\par"
        + "{\\listtext 3.\\tab}\\pard" + indents + "\\ls1 " + QByteArray("words ").repeated(40) + "\\par}";
    show(edit, read(rtf));
    const QTextBlock plain = edit.document()->begin();
    const QTextBlock item = plain.next();
    QVERIFY(item.textList());
    const double x0 = edit.cursorRect(QTextCursor(plain)).center().x();
    const QTextLayout *tl = item.layout();
    QVERIFY2(tl->lineCount() >= 3, "the item should wrap");
    for (int i = 0; i < tl->lineCount(); ++i) {
        QTextCursor c(item);
        c.setPosition(item.position() + tl->lineAt(i).textStart());
        const double x = edit.cursorRect(c).center().x() - x0;
        QVERIFY2(std::abs(x - (i == 0 ? firstLine : otherLines)) <= 1,
                 qPrintable(QStringLiteral("line %1 starts at %2").arg(i).arg(x)));
    }

    // The marker's ink: the dark pixels of the first line's band before its text.
    const QImage image = testing::shot(edit.viewport());
    const QRectF band = linesOf(edit, item);
    const int top = int(band.top()), bottom = int(band.top() + tl->lineAt(0).height());
    int left = -1, right = -1;
    for (int x = 0; x < int(x0 + firstLine) - 1; ++x)
        for (int y = top; y < bottom; ++y)
            if (dark(image.pixelColor(x, y))) {
                if (left < 0)
                    left = x;
                right = x;
            }
    QVERIFY2(left >= 0, "no marker drawn before the text");
    QVERIFY2(left - x0 >= marker - 1 && left - x0 <= marker + 3,
             qPrintable(QStringLiteral("the marker starts at %1").arg(left - x0)));
    // "3.", the list's first number, not Qt's "1." nor its marker beside the text.
    QTextCharFormat f = QTextCursor(item).charFormat();
    const QFontMetricsF metrics(f.font().resolve(edit.document()->defaultFont()), edit.viewport());
    QVERIFY2(std::abs((right - left + 1) - metrics.boundingRect(QStringLiteral("3.")).width()) <= 2,
             qPrintable(QStringLiteral("the marker is %1 px wide").arg(right - left + 1)));
}

void TestRichEditParagraphs::bordersAndShading_data()
{
    QTest::addColumn<bool>("withList");
    QTest::newRow("editor's own layout") << false;
    QTest::newRow("Qt's layout") << true;
}

// Borders and shading from the file's words, drawn where Word puts them.
void TestRichEditParagraphs::bordersAndShading()
{
    QFETCH(bool, withList);
    TRichEdit edit;
    show(edit, read(bordersDocument(withList)));
    QVERIFY(qobject_cast<LazyTextLayout *>(edit.document()->documentLayout()));
    if (withList) {
        // Qt's own layout, which a document with a frame or a ruler gets.
        edit.document()->setDocumentLayout(nullptr);
        QCoreApplication::processEvents();
        QVERIFY(!qobject_cast<LazyTextLayout *>(edit.document()->documentLayout()));
    }
    const QImage image = testing::shot(edit.viewport());
    const QColor red(255, 0, 0), blue(0, 0, 255), yellow(255, 255, 0);
    const int width = edit.viewport()->width();
    const auto count = [&](const QRect &r, const QColor &c) { return testing::countColour(image, r, c); };

    // A box of one-pixel red lines right around the lines (no spacing), its left side at the
    // area's edge, where it would otherwise lie outside the area.
    const QRectF boxed = linesOf(edit, blockStarting(*edit.document(), QStringLiteral("boxed")));
    const int top = int(std::floor(boxed.top())) - 1, bottom = int(std::ceil(boxed.bottom()));
    QVERIFY2(count(QRect(0, top, width, 1), red) > width * 9 / 10, "no top border");
    QVERIFY2(count(QRect(0, bottom, width, 1), red) > width * 9 / 10, "no bottom border");
    QVERIFY2(count(QRect(0, top, 1, bottom - top), red) >= bottom - top - 1, "no left border");
    QVERIFY2(count(QRect(width - 1, top, 1, bottom - top), red) >= bottom - top - 1, "no right border");
    QCOMPARE(count(QRect(0, top - 3, width, 2), red), 0);
    QCOMPARE(count(QRect(0, bottom + 2, width, 3), red), 0);

    // A double bottom border: line, gap, line, below the text.
    const QRectF under = linesOf(edit, blockStarting(*edit.document(), QStringLiteral("double under")));
    const int x = width / 2, y = int(std::ceil(under.bottom()));
    QString column;
    for (int i = -1; i < 5; ++i)
        column += image.pixelColor(x, y + i) == blue ? u'B' : u'.';
    QCOMPARE(column, QStringLiteral(".B.B.."));
    QVERIFY2(count(QRect(0, int(under.top()), width, 1), blue) == 0, "a bottom border only");

    // Two shaded paragraphs are one yellow band, their spacing included; the text's own
    // paragraphs around them stay white.
    const QRectF shaded = linesOf(edit, blockStarting(*edit.document(), QStringLiteral("shaded\n").chopped(1)));
    const QRectF shadedToo = linesOf(edit, blockStarting(*edit.document(), QStringLiteral("shaded too")));
    QVERIFY(shadedToo.top() - shaded.bottom() >= 6);
    for (double yy : {shaded.center().y(), (shaded.bottom() + shadedToo.top()) / 2, shadedToo.center().y()})
        QCOMPARE(image.pixelColor(width - 20, int(yy)), yellow);
    const QRectF after = linesOf(edit, blockStarting(*edit.document(), QStringLiteral("after")));
    QCOMPARE(image.pixelColor(width - 20, int(after.center().y())), edit.palette().color(QPalette::Base));
    QCOMPARE(image.pixelColor(width - 20, int(std::ceil(shadedToo.bottom())) + 2), edit.palette().color(QPalette::Base));
}

// Typing in a bordered paragraph changes neither its borders nor what Save writes of them.
void TestRichEditParagraphs::typedWordKeepsBorders()
{
    TRichEdit edit;
    show(edit, read(bordersDocument(true)));
    const QByteArray before = rtf::writeRtf(*edit.document(), edit.writeOptions());
    QTextCursor c(blockStarting(*edit.document(), QStringLiteral("boxed")));
    c.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(c);
    edit.setFocus();
    QTest::keyClicks(&edit, QStringLiteral(" word"));
    QCOMPARE(c.block().text(), QStringLiteral("boxed word"));
    QByteArray after = rtf::writeRtf(*edit.document(), edit.writeOptions());
    QVERIFY2(after.count("\\box\\brdrs\\brdrw15\\brdrcf1\\brsp0") == 1, after.constData());
    QVERIFY2(after.contains("\\cbpat3"), after.constData());
    QCOMPARE(after.replace("boxed word", "boxed"), before);
    QCoreApplication::processEvents();
    const QImage image = testing::shot(edit.viewport());
    const QRectF boxed = linesOf(edit, c.block());
    const int width = edit.viewport()->width();
    QVERIFY(testing::countColour(image, QRect(0, int(std::floor(boxed.top())) - 1, width, 1), QColor(255, 0, 0))
            > width * 9 / 10);
}

// Keys in the first part of a long list renumber the items of the parts after it on screen, as
// Save writes them and Undo takes them back; a copy of the list carries the same numbers.
void TestRichEditParagraphs::longListRenumbersAfterKeys()
{
    TRichEdit edit;
    show(edit, read(longList()));
    QTextDocument &doc = *edit.document();
    const QImage before = markerShown(edit, blockStarting(doc, QStringLiteral("i800")));
    QVERIFY2(!before.isNull(), "no marker drawn, or none that stays");
    QCOMPARE(rtf::listMarker(blockStarting(doc, QStringLiteral("i800"))), QStringLiteral("803."));

    // Two new items after i10, and i20 taken out of the list by Backspace at its start.
    QTextCursor c(blockStarting(doc, QStringLiteral("i10")));
    c.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(c);
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClicks(&edit, QStringLiteral("new"));
    QTest::keyClick(&edit, Qt::Key_Return);
    edit.setTextCursor(QTextCursor(blockStarting(doc, QStringLiteral("i20"))));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QVERIFY2(!blockStarting(doc, QStringLiteral("i20")).textList(), "Backspace left the item in its list");
    const QTextBlock item = blockStarting(doc, QStringLiteral("i800"));
    QCOMPARE(rtf::listMarker(item), QStringLiteral("804."));
    const QImage after = markerShown(edit, item);
    QVERIFY2(after != before, "the marker on screen did not change");

    // Saved and opened again, the same marker in the same place.
    std::unique_ptr<QTextDocument> saved = read(rtf::writeRtf(doc, edit.writeOptions()));
    QVERIFY(saved);
    QCOMPARE(rtf::listMarker(blockStarting(*saved, QStringLiteral("i800"))), QStringLiteral("804."));
    TRichEdit reopened;
    show(reopened, std::move(saved));
    QCOMPARE(markerShown(reopened, blockStarting(*reopened.document(), QStringLiteral("i800"))), after);

    // A copy of the whole list: the numbers shown.
    edit.selectAll();
    edit.copy();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    QVERIFY(data && data->hasFormat(QStringLiteral("text/rtf")));
    QTextDocument copied;
    QVERIFY(rtf::readRtf(data->data(QStringLiteral("text/rtf")), copied).ok());
    QCOMPARE(copied.blockCount(), doc.blockCount());
    for (QTextBlock a = doc.begin(), b = copied.begin(); a.isValid() && b.isValid(); a = a.next(), b = b.next())
        QVERIFY2(rtf::listMarker(a) == rtf::listMarker(b) && a.text() == b.text(),
                 qPrintable(QStringLiteral("%1 copied as %2").arg(rtf::listMarker(a) + a.text(), rtf::listMarker(b) + b.text())));

    // Undone, the numbers are those of the file again.
    for (int i = 0; i < 10 && doc.isUndoAvailable(); ++i)
        doc.undo();
    QCOMPARE(rtf::listMarker(blockStarting(doc, QStringLiteral("i800"))), QStringLiteral("803."));
    QCOMPARE(markerShown(edit, blockStarting(doc, QStringLiteral("i800"))), before);
}


// After keys that delete an item with items below it, take one out of its list, or paste copies
// of items into the list, the area draws the markers Save writes, our reader counts in the saved
// file and LibreOffice shows for it.
void TestRichEditParagraphs::outlineMarkersShownAsSaved()
{
    struct Edit
    {
        const char *name;
        std::function<void(TRichEdit &)> keys;
        const char *expected;
    };
    const Edit edits[] = {
        {"a parent deleted",
         [](TRichEdit &edit) {
             selectParagraphs(edit, QStringLiteral("b"), QStringLiteral("b"));
             QTest::keyClick(&edit, Qt::Key_Delete); // its text
             QTest::keyClick(&edit, Qt::Key_Delete); // its paragraph, joined to the next
         },
         "a 1. / a1 1.1. / a2 1.2. / b1 1.3. / b1x a) / b2 1.4. / c 2. / c1 2.1."},
        {"a parent out of its list",
         [](TRichEdit &edit) {
             caretAt(edit, QStringLiteral("b"), false);
             QTest::keyClick(&edit, Qt::Key_Backspace);
         },
         "a 1. / a1 1.1. / a2 1.2. / b1 1.3. / b1x a) / b2 1.4. / c 2. / c1 2.1."},
        {"items copied to the end of the list",
         [](TRichEdit &edit) {
             selectParagraphs(edit, QStringLiteral("a1"), QStringLiteral("a2"));
             edit.copy();
             caretAt(edit, QStringLiteral("c1"), true);
             edit.paste();
         },
         "a 1. / a1 1.1. / a2 1.2. / b 2. / b1 2.1. / b1x a) / b2 2.2. / c 3. / c1 3.1. / a1 3.2. / a2 3.3."},
        {"a parent and its item copied among the items of another",
         [](TRichEdit &edit) {
             selectParagraphs(edit, QStringLiteral("c"), QStringLiteral("c1"));
             edit.copy();
             caretAt(edit, QStringLiteral("a1"), true);
             edit.paste();
         },
         "a 1. / a1 1.1. / c 2. / c1 2.1. / a2 2.2. / b 3. / b1 3.1. / b1x a) / b2 3.2. / c 4. / c1 4.1."},
    };
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList files;
    for (const Edit &e : edits) {
        TRichEdit edit;
        show(edit, read(outline()));
        QCOMPARE(markersDrawn(edit),
                 QStringLiteral("a 1. / a1 1.1. / a2 1.2. / b 2. / b1 2.1. / b1x a) / b2 2.2. / c 3. / c1 3.1."));
        edit.setFocus();
        e.keys(edit);
        const QString expected = QString::fromUtf8(e.expected);
        QVERIFY2(markersDrawn(edit) == expected, qPrintable(QStringLiteral("%1: %2").arg(e.name, markersDrawn(edit))));
        const QByteArray saved = rtf::writeRtf(*edit.document(), edit.writeOptions());
        std::unique_ptr<QTextDocument> reopened = read(saved);
        QVERIFY(reopened);
        QVERIFY2(markersOf(*reopened) == expected, qPrintable(QStringLiteral("%1 reopened: %2").arg(e.name, markersOf(*reopened))));
        QFile f(dir.filePath(QStringLiteral("edit%1.rtf").arg(files.size())));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(saved) == saved.size());
        files << f.fileName();
    }

    if (testing::libreOffice().isEmpty())
        QSKIP("LibreOffice is not installed");
    const QString error = testing::convertWithLibreOffice(files, QStringLiteral("txt"), dir.filePath(QStringLiteral("out")),
                                                          dir.filePath(QStringLiteral("profile")));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (int i = 0; i < files.size(); ++i) {
        QFile f(dir.filePath(QStringLiteral("out/edit%1.txt").arg(i)));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("%1: LibreOffice wrote nothing").arg(edits[i].name)));
        // A line of LibreOffice's text: the item's marker, a space, its text.
        QStringList seen;
        for (const QString &l : QString::fromUtf8(f.readAll()).remove(QChar(0xFEFF)).split(u'\n')) {
            const QStringList words = l.simplified().split(u' ');
            if (words.size() == 2)
                seen << words[1] + u' ' + words[0];
        }
        QVERIFY2(seen.join(QLatin1String(" / ")) == QString::fromUtf8(edits[i].expected),
                 qPrintable(QStringLiteral("%1: LibreOffice shows %2").arg(edits[i].name, seen.join(QLatin1String(" / ")))));
    }
}

void TestRichEditParagraphs::enterKeepsAnItemsSpaceAfter_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("at the end") << "second item" << 11 << 0 << QStringList{"first item", "second item", "", "third item"};
    QTest::newRow("in the middle") << "second item" << 6 << 0 << QStringList{"first item", "second", " item", "third item"};
    QTest::newRow("over a selection") << "second item" << 2 << 4 << QStringList{"first item", "se", " item", "third item"};
    QTest::newRow("the last item") << "third item" << 10 << 0 << QStringList{"first item", "second item", "third item", ""};
}

// Enter in a list item whose paragraph has space after it (as Word gives its list paragraphs)
// makes two items with that space, on screen and in the saved file; one undo takes it back.
void TestRichEditParagraphs::enterKeepsAnItemsSpaceAfter()
{
    QFETCH(QString, item);
    QFETCH(int, at);
    QFETCH(int, selected);
    QFETCH(QStringList, texts);
    QByteArray body;
    for (const char *text : {"first item", "second item", "third item"})
        body += QByteArray("\\pard\\fi-360\\li720\\sa200\\ls1 ") + text + "\\par";
    TRichEdit edit;
    show(edit, read("{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Serif;}}" + ListTable + body + "\\pard after}"));
    QTextDocument &doc = *edit.document();
    const QByteArray before = rtf::writeRtf(doc, edit.writeOptions());

    QTextCursor c(blockStarting(doc, item));
    c.setPosition(c.position() + at);
    c.setPosition(c.position() + selected, QTextCursor::KeepAnchor);
    edit.setTextCursor(c);
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_Return);

    // The items on screen, and read again from the saved file.
    const QByteArray saved = rtf::writeRtf(doc, edit.writeOptions());
    std::unique_ptr<QTextDocument> reopened = read(saved);
    QVERIFY(reopened);
    for (const QTextDocument *d : {static_cast<const QTextDocument *>(&doc), static_cast<const QTextDocument *>(reopened.get())}) {
        QStringList shown;
        for (QTextBlock b = d->begin(); b.isValid() && b.textList(); b = b.next()) {
            shown << b.text();
            QVERIFY2(qAbs(b.blockFormat().bottomMargin() - 200 / 15.0) < 0.01,
                     qPrintable(QStringLiteral("item \"%1\" has %2 px after it%3")
                                    .arg(b.text()).arg(b.blockFormat().bottomMargin())
                                    .arg(d == &doc ? QString() : QStringLiteral(" in the saved file"))));
        }
        QCOMPARE(shown, texts);
    }

    doc.undo();
    QCOMPARE(rtf::writeRtf(doc, edit.writeOptions()), before);
    doc.redo();
    QCOMPARE(rtf::writeRtf(doc, edit.writeOptions()), saved);
}

LISTRON_TEST_WIDGETS_MAIN(TestRichEditParagraphs)
#include "tst_richedit_paragraphs.moc"
