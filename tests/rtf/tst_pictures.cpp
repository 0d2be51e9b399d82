/*
 * Checks that pictures survive being read from RTF into a QTextDocument and written back: their
 * place in the text, shown size, kind and original bytes. Small images are made at run time,
 * wrapped by document() into a minimal RTF file and read with rtf::readRtf; see() then flattens
 * the result into a Seen that the tests compare. initTestCase() has to run first, because the data
 * tables are built from the image bytes it makes. read() and roundTrip() share one table, while
 * further tests cover damaged input, table cells, shapes, and pictures made or copied without RTF.
 * Two more tests lean on outside material, LibreOffice and a corpus on disk, and skip where it is
 * absent.
 */
#include "common/libreoffice.h"
#include "common/testrun.h"
#include "rtf/document.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextTable>
#include <QUrl>

namespace {

// RGB32 has no alpha channel, so the same image suits JPEG, which cannot store one. The result of
// save() is not passed on: a format Qt cannot write leaves the array empty, which is what
// initTestCase() looks for.
QByteArray imageBytes(const char *format, QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray png(QSize size) { return imageBytes("PNG", size, Qt::red); }

// The \par added at the end closes the body's paragraph. read() expects one block from such a
// file, so this last \par must not leave an empty second paragraph behind.
QByteArray document(const QByteArray &body)
{
    return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}" + body + "\\par}";
}

// What a test compares of a document. The formats are copies, so they stay usable after the
// document changes or goes away.
struct Seen
{
    QString text;
    int blocks = 0;
    QList<QTextImageFormat> pictures;
};

// Walking block by block also reaches the text inside table cells, so a picture in a cell is
// counted like one in the body. The pictures come out in document order, which lets
// corpusPictures() pair them by index.
Seen see(const QTextDocument &doc)
{
    Seen s;
    s.text = doc.toPlainText();
    s.blocks = doc.blockCount();
    // Qt joins neighbouring characters of equal format into one fragment, so the same picture
    // twice in a row is one fragment of length 2. Appending once per character keeps the count
    // right: such a fragment gives two entries, not one.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                for (int i = 0; i < it.fragment().length(); ++i)
                    s.pictures.append(it.fragment().charFormat().toImageFormat());
    return s;
}

// An image format carries only a name; the pixels are a resource of the document under that name.
// The result is a null image when the resource holds none, so callers test isNull().
QImage shownImage(const QTextDocument &doc, const QTextImageFormat &f)
{
    return doc.resource(QTextDocument::ImageResource, QUrl(f.name())).value<QImage>();
}

// U+FFFC, the character QTextDocument keeps in its text where an inline image stands. It is a
// QString rather than a bare character so that u'a' + Object + u'b' builds a string; two char16_t
// values would be added as integers.
const QString Object(QChar::ObjectReplacementCharacter);

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot before the other tests and their _data functions. If it fails, the
    // others are not run, so no table is built from empty image bytes.
    void initTestCase();
    void read_data();
    void read();
    // The same rows serve both tests, so a new kind of picture added to read_data() is checked for
    // writing as well. roundTrip() leaves the "image" column unfetched.
    void roundTrip_data() { read_data(); }
    void roundTrip();
    void damagedPictureKeepsTheFile_data();
    void damagedPictureKeepsTheFile();
    void pictureInATableCell();
    void shapeTextShowsOnce_data();
    void shapeTextShowsOnce();
    void strayObjectCharacterIsNotWritten();
    void pictureMadeByTheProgramIsWrittenAsPng();
    void copiedPictureShowsInAnotherDocument();
    void judgedByLibreOffice();
    void corpusPictures();

private:
    // Encoded files, not pixels: m_png is 4x3, m_wide 4x2 and m_jpeg 8x8. The four columns of
    // m_wide make a crop of a quarter of the width exactly one pixel.
    QByteArray m_png, m_jpeg, m_wide;
};

void TestPictures::initTestCase()
{
    m_png = png({4, 3});
    m_wide = png({4, 2});
    // Qt loads JPEG support as a plug-in at run time, so it can be missing where PNG works. Asking
    // first gives a clear message instead of an empty m_jpeg.
    QVERIFY2(QImageWriter::supportedImageFormats().contains("jpeg"), "Qt's JPEG plug-in is missing");
    m_jpeg = imageBytes("JPEG", {8, 8}, Qt::blue);
    QVERIFY(!m_png.isEmpty() && !m_jpeg.isEmpty());
}

void TestPictures::read_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");    // with U+FFFC where the picture stands
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QSize>("shown");     // pixels at 96 dpi
    QTest::addColumn<QSize>("image");     // of the image in the resources; empty: a box
    QTest::addColumn<QByteArray>("data"); // the picture's own bytes, kept

    const QByteArray hex = m_png.toHex();
    const QString pictured = u'a' + Object + u'b';
    // Goal sizes are in twips, 1440 to the inch, which makes 15 twips a pixel at 96 dpi: 600 gives
    // 40 and 450 gives 30. The shown size thus differs from the 4x3 pixels of the image itself.
    QTest::newRow("png in hex") << document("a{\\pict\\picwgoal600\\pichgoal450\\pngblip " + hex + "}b")
                                << pictured << QByteArray("pngblip") << QSize(40, 30) << QSize(4, 3) << m_png;
    // The break falls after seven digits, in the middle of the fourth byte. A reader that restarts
    // its digit pairs at a line end would get other bytes.
    QTest::newRow("png in hex across lines")
        << document("a{\\pict\\pngblip\\picwgoal600\\pichgoal450\r\n" + hex.left(7) + "\r\n" + hex.mid(7) + "}b")
        << pictured << QByteArray("pngblip") << QSize(40, 30) << QSize(4, 3) << m_png;
    // After \binN and one space come N raw bytes, which may include braces and backslashes. The
    // count is therefore taken from the data itself, and the reader must go by it instead of
    // looking for the closing brace.
    QTest::newRow("png in bin") << document("a{\\pict\\pngblip\\picwgoal600\\pichgoal450\\bin"
                                            + QByteArray::number(m_png.size()) + " " + m_png + "}b")
                                << pictured << QByteArray("pngblip") << QSize(40, 30) << QSize(4, 3) << m_png;
    // Word's description of the picture: kept as written, however long, in lines of a sane length.
    const QByteArray description = QByteArray("A long description \\'e9 \\\\ \\{ ").repeated(20);
    QTest::newRow("png with a long nested group")
        << document("a{\\pict{\\*\\picprop{\\sp{\\sn wzDescription}{\\sv " + description
                    + "}}}\\picwgoal600\\pichgoal450\\pngblip " + hex + "}b")
        << pictured << QByteArray("pngblip") << QSize(40, 30) << QSize(4, 3) << m_png;
    // The data sits one group deeper than the \pict words that describe it, yet belongs to the
    // same picture.
    QTest::newRow("png in a group of its own") << document("a{\\pict\\pngblip\\picwgoal600\\pichgoal450{\\bin"
                                                   + QByteArray::number(m_png.size()) + " " + m_png + "}}b")
                                          << pictured << QByteArray("pngblip") << QSize(40, 30) << QSize(4, 3) << m_png;
    // With no goal size given, the size shown falls back to the image's own pixels, 8x8.
    QTest::newRow("jpeg at its own size") << document("a{\\pict\\jpegblip " + m_jpeg.toHex() + "}b") << pictured
                                          << QByteArray("jpegblip") << QSize(8, 8) << QSize(8, 8) << m_jpeg;
    // The percentages apply to the goal size, each on its own axis: 40 at 50% is 20, and 30 at
    // 200% is 60. The image in the resources stays 4x3.
    QTest::newRow("scaled") << document("a{\\pict\\pngblip\\picwgoal600\\pichgoal450\\picscalex50\\picscaley200 "
                                        + hex + "}b")
                            << pictured << QByteArray("pngblip") << QSize(20, 60) << QSize(4, 3) << m_png;
    // A quarter of the width cut off on the left: a quarter of the pixels too.
    QTest::newRow("cropped") << document("a{\\pict\\pngblip\\picwgoal600\\pichgoal300\\piccropl150 "
                                         + m_wide.toHex() + "}b")
                             << pictured << QByteArray("pngblip") << QSize(30, 20) << QSize(3, 2) << m_wide;
    // Both groups describe one picture, the second as a fallback for older readers. Only the first
    // may show, or read() would count two pictures.
    QTest::newRow("shppict over nonshppict")
        << document("a{\\*\\shppict{\\pict\\picwgoal600\\pichgoal450\\pngblip " + hex
                    + "}}{\\nonshppict{\\pict\\wmetafile8\\picw100\\pich100 0102}}b")
        << pictured << QByteArray("pngblip") << QSize(40, 30) << QSize(4, 3) << m_png;
    // The \shprslt part repeats the shape for readers that do not know shapes, and holds two \par
    // of its own. Besides the single picture, the one-block check in read() proves that those \par
    // are skipped with it.
    QTest::newRow("floating shape inline at its anchor")
        << document("a{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpwr3{\\sp{\\sn shapeType}{\\sv 75}}"
                    "{\\sp{\\sn pib}{\\sv {\\pict\\picwgoal600\\pichgoal450\\pngblip " + hex + "}}}}"
                    "{\\shprslt\\par\\pard{\\pict\\wmetafile8\\picw100\\pich100 0102}\\par}}b")
        << pictured << QByteArray("pngblip") << QSize(40, 30) << QSize(4, 3) << m_png;
    // The picture is nested in a shape inside a group, so the search for it has to go down through
    // both \shpinst levels.
    QTest::newRow("shape group's picture")
        << document("a{\\shpgrp{\\*\\shpinst{\\sp{\\sn groupLeft}{\\sv 0}}{\\shp{\\*\\shpinst{\\sp{\\sn pib}"
                    "{\\sv {\\pict\\picwgoal600\\pichgoal450\\pngblip " + hex + "}}}}}}"
                    "{\\shprslt{\\pict\\wmetafile8\\picw100\\pich100 0102}}}b")
        << pictured << QByteArray("pngblip") << QSize(40, 30) << QSize(4, 3) << m_png;
    // Neither the class name nor the object's data may reach the text; only what stands in \result
    // shows.
    QTest::newRow("object's result")
        << document("a{\\object\\objemb{\\*\\objclass Paint.Picture}{\\*\\objdata 01020304}"
                    "{\\result{\\pict\\picwgoal600\\pichgoal450\\pngblip " + hex + "}}}b")
        << pictured << QByteArray("pngblip") << QSize(40, 30) << QSize(4, 3) << m_png;
    // Metafiles are not decoded here, so a box of the goal size stands for them: 1440 twips is 96
    // pixels and 720 is 48. Their bytes still have to be kept for writing.
    QTest::newRow("metafile as a box") << document("a{\\pict\\wmetafile8\\picw2540\\pich1270\\picwgoal1440\\pichgoal720 "
                                                   "0102030405}b")
                                       << pictured << QByteArray("wmetafile") << QSize(96, 48) << QSize()
                                       << QByteArray::fromHex("0102030405");
    // Without goal words the size comes from \picw and \pich, taken as hundredths of a millimetre:
    // 2540 is 25.4 mm, one inch or 96 pixels, and 1270 is half of that, 48.
    QTest::newRow("metafile at its own size") << document("a{\\pict\\macpict\\picw2540\\pich1270 0a0b}b") << pictured
                                              << QByteArray("macpict") << QSize(96, 48) << QSize()
                                              << QByteArray::fromHex("0a0b");
    QTest::newRow("emf as a box") << document("a{\\pict\\emfblip\\picwgoal300\\pichgoal300 ff00}b") << pictured
                                  << QByteArray("emfblip") << QSize(20, 20) << QSize() << QByteArray::fromHex("ff00");
    // The kind says PNG but the four bytes do not decode. The picture gets a box of its goal size,
    // 150 / 15 = 10 pixels a side, and keeps both its kind and its bytes.
    QTest::newRow("damaged png as a box") << document("a{\\pict\\pngblip\\picwgoal150\\pichgoal150 00112233}b")
                                          << pictured << QByteArray("pngblip") << QSize(10, 10) << QSize()
                                          << QByteArray::fromHex("00112233");
}

void TestPictures::read()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QFETCH(QByteArray, kind);
    QFETCH(QSize, shown);
    QFETCH(QSize, image);
    QFETCH(QByteArray, data);

    QTextDocument doc;
    // The local variable rtf does not hide the namespace: the lookup of a name before :: considers
    // only namespaces, types and templates of types.
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    const Seen s = see(doc);
    QCOMPARE(s.text, text);
    QCOMPARE(s.blocks, 1);
    // A failed QCOMPARE returns from the function, so front() below is reached only when there is
    // a picture.
    QCOMPARE(s.pictures.size(), 1);
    const QTextImageFormat &f = s.pictures.front();
    QVERIFY2(f.name().startsWith(u"listron-pict:"), qPrintable(f.name()));
    QCOMPARE(f.property(rtf::PictureKindProperty).toByteArray(), kind);
    QCOMPARE(QSizeF(f.width(), f.height()), QSizeF(shown));
    QCOMPARE(f.property(rtf::PictureDataProperty).toByteArray(), data);
    const QImage shownAs = shownImage(doc, f);
    QVERIFY2(!shownAs.isNull(), "the picture's image is not in the document's resources");
    // A default QSize() is -1x-1 and so invalid; rows use it to say that a box is expected.
    if (image.isValid()) {
        QCOMPARE(shownAs.size(), image);
        const QImage decoded = QImage::fromData(data);
        // The top right pixel is compared with the same corner of the freshly decoded data, not
        // with the colour that was painted, since JPEG may alter it. The corner also holds for the
        // cropped row, which loses pixels on the left only.
        QCOMPARE(shownAs.pixel(shownAs.width() - 1, 0), decoded.pixel(decoded.width() - 1, 0));
    } else {
        QVERIFY2(f.name().startsWith(u"listron-pict:box-"), qPrintable(f.name()));
    }
}

void TestPictures::roundTrip()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QFETCH(QByteArray, kind);
    QFETCH(QSize, shown);
    QFETCH(QByteArray, data);

    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    const QByteArray written = rtf::writeRtf(doc, {});
    QVERIFY2(!written.contains("\\u-4"), "a picture was written as a character");
    QVERIFY2(written.contains("{\\pict"), written.constData());
    QVERIFY2(written.contains("\\" + kind), written.constData());
    // The fallback copies were dropped on reading, so the picture must be written once and without
    // them.
    QVERIFY2(!written.contains("nonshppict") && !written.contains("shprslt"), written.constData());
    for (const QByteArray &line : written.split('\n'))
        QVERIFY2(line.size() <= 256, line.constData());
    if (rtf.contains("wzDescription"))
        QVERIFY2(written.contains("wzDescription"), written.constData());

    QTextDocument again;
    QVERIFY(rtf::readRtf(written, again).ok());
    const Seen s = see(again);
    QCOMPARE(s.text, text);
    QCOMPARE(s.pictures.size(), 1);
    QCOMPARE(s.pictures.front().property(rtf::PictureDataProperty).toByteArray(), data);
    QCOMPARE(s.pictures.front().property(rtf::PictureKindProperty).toByteArray(), kind);
    QCOMPARE(QSizeF(s.pictures.front().width(), s.pictures.front().height()), QSizeF(shown));
    // Writing has to be a fixed point: a second save of the same content gives the same bytes, so
    // repeated saving neither grows nor shifts the file.
    QCOMPARE(rtf::writeRtf(again, {}), written);
}

void TestPictures::damagedPictureKeepsTheFile_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    // The file stops with both groups open. The picture read so far is still placed, and there is
    // no "b" because none was in the file.
    QTest::newRow("file ends in the data") << QByteArray("{\\rtf1 a{\\pict\\pngblip 89504e47") << QString(u'a' + Object);
    QTest::newRow("odd digit count") << QByteArray("{\\rtf1 a{\\pict\\pngblip 895}b}") << QString(u'a' + Object + u'b');
    // Only five bytes, "xy}b}", are left for the 999 announced. They all count as picture data, so
    // the "b" among them does not become text.
    QTest::newRow("bin longer than the file") << QByteArray("{\\rtf1 a{\\pict\\pngblip\\bin999 xy}b}")
                                              << QString(u'a' + Object);
    // 2147483647 twips would be about 143 million pixels, and the height is negative. The size
    // must be brought into the range that the test checks, 1 to 32768, and the text after the
    // picture must survive.
    QTest::newRow("absurd goal size") << QByteArray("{\\rtf1 a{\\pict\\wmetafile8\\picwgoal2147483647\\pichgoal-5 00}b}")
                                      << QString(u'a' + Object + u'b');
    // A picture outside the body has no place in the text, so not even an object character may
    // show.
    QTest::newRow("picture in the font table") << QByteArray("{\\rtf1{\\fonttbl{\\f0{\\pict\\pngblip 00} Arial;}}a}")
                                               << QStringLiteral("a");
}

void TestPictures::damagedPictureKeepsTheFile()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    QCOMPARE(doc.toPlainText(), text);
    // Binding the loop to a member of the returned Seen keeps the whole temporary alive until the
    // loop ends.
    for (const QTextImageFormat &f : see(doc).pictures) {
        // Even broken input needs a size that can be laid out and an image to show, if only a box.
        QVERIFY(f.width() >= 1 && f.height() >= 1 && f.width() <= 32768 && f.height() <= 32768);
        QVERIFY(!shownImage(doc, f).isNull());
    }
    QTextDocument again;
    QVERIFY(rtf::readRtf(rtf::writeRtf(doc, {}), again).ok());
    QCOMPARE(again.toPlainText(), text);
}

void TestPictures::pictureInATableCell()
{
    const QByteArray rtf = document("\\trowd\\cellx2000\\cellx4000\\intbl a{\\pict\\picwgoal600\\pichgoal450\\pngblip "
                                    + m_png.toHex() + "}b\\cell \\u65532?c\\cell\\row\\pard after");
    QTextDocument read;
    QVERIFY(rtf::readRtf(rtf, read).ok());
    const QByteArray written = rtf::writeRtf(read, {});
    // The same checks run on the fixture and on what was written from it, so a loss in either
    // direction shows.
    for (const QByteArray &file : {rtf, written}) {
        QTextDocument doc;
        QVERIFY(rtf::readRtf(file, doc).ok());
        QTextCursor c(&doc);
        // Qt keeps an empty block in front of a table that starts the document, so the cursor has
        // to step once to stand in the first cell.
        c.movePosition(QTextCursor::NextBlock);
        QTextTable *table = c.currentTable();
        QVERIFY2(table, "no table");
        QCOMPARE(table->columns(), 2);
        const QTextTableCell cell = table->cellAt(0, 0);
        QTextCursor inCell = cell.firstCursorPosition();
        inCell.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        QCOMPARE(inCell.selectedText(), u'a' + Object + u'b');
        QTextCursor second = table->cellAt(0, 1).firstCursorPosition();
        second.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        // The file's own U+FFFC is no picture.
        QCOMPARE(second.selectedText(), QStringLiteral("c"));
        const Seen s = see(doc);
        QCOMPARE(s.pictures.size(), 1);
        QCOMPARE(s.pictures.front().property(rtf::PictureDataProperty).toByteArray(), m_png);
        QCOMPARE(shownImage(doc, s.pictures.front()).size(), QSize(4, 3));
    }
}

void TestPictures::shapeTextShowsOnce_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    // The box's text occurs twice in the file, in \shptxt and again in \shprslt. "inside" must
    // appear once, and "copy" not at all, because the shape itself had something to show.
    QTest::newRow("text box at its anchor, not its copy")
        << QByteArray("{\\rtf1 a{\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt inside\\par}}"
                      "{\\shprslt{\\*\\do\\dptxbx{\\dptxbxtext inside}}copy}}b}")
        << QStringLiteral("\ninside\nab"); // the box's frame before its paragraph, after the block Qt keeps
    // Here \shpinst holds neither text nor a picture, so the fallback is used instead of losing
    // the content.
    QTest::newRow("a shape that shows nothing shows its copy")
        << QByteArray("{\\rtf1 a{\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 1}}}{\\shprslt copy}}b}")
        << QStringLiteral("acopyb");
    // The value of pib is a plain 7 instead of a \pict group, so it yields neither a picture nor
    // text.
    QTest::newRow("property values are no text")
        << QByteArray("{\\rtf1 a{\\shp{\\*\\shpinst{\\sp{\\sn wzName}{\\sv Rectangle 1}}{\\sp{\\sn pib}{\\sv 7}}}}b}")
        << QStringLiteral("ab");
}

void TestPictures::shapeTextShowsOnce()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    QCOMPARE(doc.toPlainText(), text);
}

void TestPictures::strayObjectCharacterIsNotWritten()
{
    QTextDocument doc;
    // Plain text with no image format behind it: the character looks like a picture in the string
    // but has no picture to write, so it is dropped and "ab" remains.
    QTextCursor(&doc).insertText(u'a' + Object + u'b');
    const QByteArray written = rtf::writeRtf(doc, {});
    QVERIFY2(!written.contains("\\u-4"), written.constData());
    QTextDocument again;
    QVERIFY(rtf::readRtf(written, again).ok());
    QCOMPARE(again.toPlainText(), QStringLiteral("ab"));
}

void TestPictures::pictureMadeByTheProgramIsWrittenAsPng()
{
    QTextDocument doc;
    QImage image(5, 7, QImage::Format_RGB32);
    image.fill(Qt::green);
    doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("listron-pict:made")), image);
    // The format has no size, kind or data properties, so the writer has only the resource to go
    // by. The PNG and the 5x7 size found on reading back must come from the image.
    QTextImageFormat f;
    f.setName(QStringLiteral("listron-pict:made"));
    QTextCursor(&doc).insertImage(f);
    // One named after a file is nothing of the document's: it is never read, so never written.
    QTextImageFormat outside;
    outside.setName(QFINDTESTDATA("tst_pictures.cpp"));
    QTextCursor(&doc).insertImage(outside);

    const QByteArray written = rtf::writeRtf(doc, {});
    QVERIFY2(written.contains("\\pngblip"), written.constData());
    QTextDocument again;
    QVERIFY(rtf::readRtf(written, again).ok());
    const Seen s = see(again);
    // Two images were inserted and one comes back: the one whose name has no resource in the
    // document is left out.
    QCOMPARE(s.pictures.size(), 1);
    const QImage back = shownImage(again, s.pictures.front());
    QCOMPARE(back.size(), QSize(5, 7));
    QCOMPARE(QColor(back.pixel(2, 3)), QColor(Qt::green));
    QCOMPARE(QSizeF(s.pictures.front().width(), s.pictures.front().height()), QSizeF(5, 7));
}

void TestPictures::copiedPictureShowsInAnotherDocument()
{
    QTextDocument from;
    QVERIFY(rtf::readRtf(document("a{\\pict\\picwgoal600\\pichgoal450\\pngblip " + m_png.toHex() + "}b"), from).ok());
    QTextDocument to;
    // The formats in the fragment refer to images by name, so the target document needs resources
    // under the same names for the picture to show.
    rtf::copyPictures(from, to);
    QTextCursor(&to).insertFragment(QTextDocumentFragment(&from));
    const Seen s = see(to);
    QCOMPARE(s.pictures.size(), 1);
    QCOMPARE(shownImage(to, s.pictures.front()).size(), QSize(4, 3));
}

// LibreOffice reads each fixture, and what we wrote of it: it must find the same pictures at the
// same sizes in both.
void TestPictures::judgedByLibreOffice()
{
    if (testing::libreOffice().isEmpty())
        QSKIP("LibreOffice (soffice) is not installed; scripts/deps.sh test installs it");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList files;
    QStringList tags;
    // In these fixtures the shape and the \shppict row each stand for one picture, as the check
    // for a single frame below requires. The goal sizes differ from the images' pixels, so a lost
    // size would show as another frame size.
    const QList<std::pair<QString, QByteArray>> fixtures = {
        {QStringLiteral("png"), document("a{\\pict\\picwgoal600\\pichgoal450\\pngblip " + m_png.toHex() + "}b")},
        {QStringLiteral("jpeg"), document("a{\\pict\\picwgoal1200\\pichgoal1200\\jpegblip " + m_jpeg.toHex() + "}b")},
        {QStringLiteral("scaled"), document("a{\\pict\\pngblip\\picwgoal600\\pichgoal450\\picscalex50\\picscaley200 "
                                            + m_png.toHex() + "}b")},
        {QStringLiteral("shape"), document("a{\\shp{\\*\\shpinst{\\sp{\\sn pib}{\\sv {\\pict\\picwgoal600\\pichgoal450"
                                           "\\pngblip " + m_png.toHex() + "}}}}}b")},
        {QStringLiteral("shppict"), document("a{\\*\\shppict{\\pict\\picwgoal900\\pichgoal450\\pngblip " + m_png.toHex()
                                             + "}}{\\nonshppict{\\pict\\wmetafile8\\picw100\\pich100 0102}}b")},
    };
    for (const auto &[tag, rtfData] : fixtures) {
        QTextDocument doc;
        QVERIFY(rtf::readRtf(rtfData, doc).ok());
        // Each fixture yields two files, such as png-in.rtf and png-out.rtf, the second written
        // from the document just read.
        for (const auto &[suffix, bytes] : {std::pair{QStringLiteral("-in"), rtfData},
                                            std::pair{QStringLiteral("-out"), rtf::writeRtf(doc, {})}}) {
            // The QFile ends with each turn of the loop, which flushes and closes it, so the files
            // are complete when LibreOffice opens them.
            QFile f(dir.filePath(tag + suffix + QStringLiteral(".rtf")));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
            files << f.fileName();
        }
        tags << tag;
    }
    const QString error = testing::convertWithLibreOffice(files, QStringLiteral("fodt"), dir.path(), dir.filePath(QStringLiteral("profile")));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // [^>]* keeps both attributes within one tag, and the width has to come before the height. The
    // captures are text with their units, so sizes are compared as LibreOffice wrote them, without
    // rounding.
    const QRegularExpression frame(QStringLiteral("<draw:frame [^>]*svg:width=\"([^\"]+)\"[^>]*svg:height=\"([^\"]+)\""));
    // The converted files carry the names of their sources with the extension changed, so a name
    // such as "png-in" leads to its output.
    const auto framesOf = [&](const QString &name) {
        QFile f(dir.filePath(name + QStringLiteral(".fodt")));
        if (!f.open(QIODevice::ReadOnly))
            return QStringList{QStringLiteral("<no output>")};
        const QString xml = QString::fromUtf8(f.readAll());
        QStringList frames;
        for (auto it = frame.globalMatch(xml); it.hasNext();) {
            const auto m = it.next();
            // Only the frames that hold an image.
            const qsizetype end = xml.indexOf(u"</draw:frame>", m.capturedEnd());
            if (xml.mid(m.capturedEnd(), end - m.capturedEnd()).contains(u"<draw:image"))
                frames << m.captured(1) + u'x' + m.captured(2);
        }
        return frames;
    };
    for (const QString &tag : tags) {
        const QStringList before = framesOf(tag + QStringLiteral("-in"));
        const QStringList after = framesOf(tag + QStringLiteral("-out"));
        // The fixture itself is checked first. Were LibreOffice to see no picture in it, two equal
        // empty lists would prove nothing.
        QVERIFY2(before.size() == 1, qPrintable(tag + QStringLiteral(": LibreOffice sees ") + before.join(u',') + QStringLiteral(" in the fixture")));
        QVERIFY2(after == before, qPrintable(tag + QStringLiteral(": ") + before.join(u',') + QStringLiteral(" became ") + after.join(u',')));
    }
}

// Every picture of the corpus's files comes back from our save with its kind and bytes, and every
// PNG or JPEG that Qt can decode shows as its image, not as a box.
void TestPictures::corpusPictures()
{
    const QString root = QStringLiteral(LISTRON_SHARED_DIR "/corpus");
    QFile manifest(root + QStringLiteral("/MANIFEST.tsv"));
    if (!manifest.open(QIODevice::ReadOnly))
        QSKIP(qPrintable(QStringLiteral("the shared corpus is not at %1").arg(root)));
    const QList<QByteArray> lines = manifest.readAll().split('\n');
    const QList<QByteArray> header = lines.value(0).split('\t');
    // The columns are found by their names in the header line, so their order in the manifest does
    // not matter.
    const qsizetype kind = header.indexOf("kind");
    const qsizetype local = header.indexOf("local_path");
    QVERIFY(kind >= 0 && local >= 0);
    QStringList failures;
    int files = 0, pictures = 0, decoded = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cols = lines[i].split('\t');
        // Both columns must exist before either is used. This also passes over the empty line that
        // a final line break leaves after split().
        if (cols.size() <= std::max(kind, local) || cols[kind] != "rtf")
            continue;
        const QString path = QString::fromUtf8(cols[local]);
        QFile file(root + u'/' + path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // A cheap test on the raw bytes, which spares parsing files that have no picture.
        if (!bytes.contains("\\pict"))
            continue;
        QTextDocument doc;
        rtf::readDocument(bytes, doc);
        const Seen before = see(doc);
        if (before.pictures.isEmpty())
            continue;
        ++files;
        pictures += int(before.pictures.size());
        for (const QTextImageFormat &f : before.pictures) {
            const QByteArray data = f.property(rtf::PictureDataProperty).toByteArray();
            const QByteArray k = f.property(rtf::PictureKindProperty).toByteArray();
            // Only data that Qt itself decodes must show as an image. A damaged PNG, or a
            // metafile, may rightly be a box.
            if ((k == "pngblip" || k == "jpegblip") && !QImage::fromData(data).isNull()) {
                ++decoded;
                if (f.name().startsWith(u"listron-pict:box-"))
                    failures << path + QStringLiteral(": a decodable picture shows as a box");
            }
        }
        QTextDocument again;
        rtf::readDocument(rtf::writeRtf(doc, {}), again);
        const Seen after = see(again);
        if (after.pictures.size() != before.pictures.size()) {
            // arg() applies to the literal alone, before the path is put in front, so a percent
            // sign in a file name is left as it is. Failures are collected rather than ending the
            // test, so one run names them all.
            failures << path + QStringLiteral(": %1 pictures became %2").arg(before.pictures.size()).arg(after.pictures.size());
            // The comparison below pairs pictures by index, which means nothing when the counts
            // differ.
            continue;
        }
        for (qsizetype p = 0; p < after.pictures.size(); ++p)
            for (int property : {rtf::PictureDataProperty, rtf::PictureKindProperty, rtf::PictureWordsProperty})
                if (after.pictures[p].property(property) != before.pictures[p].property(property))
                    failures << path + QStringLiteral(": picture %1 changed").arg(p);
    }
    qInfo("%d corpus files with %d pictures, %d of them PNG or JPEG that Qt decodes", files, pictures, decoded);
    // Without this, a corpus whose files are all missing or without pictures would pass with
    // nothing checked.
    QVERIFY2(files > 0, "no corpus file holds a picture");
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
}

// The class has Q_OBJECT in a .cpp file, so moc's output has to be included after it, as the next
// line does.
LISTRON_TEST_GUILESS_MAIN(TestPictures)
#include "tst_pictures.moc"
