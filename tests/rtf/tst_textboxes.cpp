/*
 * Checks that text boxes in RTF survive being read, edited and saved. Small documents are built
 * around a text box shape, read into a QTextDocument, flattened into strings that show which frame
 * each paragraph stands in, and written out again. The tests compare those strings before and
 * after the round trip, then the bytes of a second save with those of the first. One list of cases
 * feeds the reading, saving and LibreOffice tests, the last taking only cases with a box; odd and
 * broken shapes have a table of their own, and LibreOffice also compares corpus files before and
 * after a save.
 */
#include "common/libreoffice.h"
#include "common/testrun.h"
#include "rtf/document.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace {

// A Word text box: its place and size, properties, its text, and the copy Word writes for readers
// without shapes (which shows the text as it was).
QByteArray shape(const char *text)
{
    // Three groups are still open where the text goes in: \shp, \shpinst and \shptxt. The two
    // braces after the text close \shptxt and \shpinst, so \shprslt is a sibling of \shpinst and
    // the last brace closes \shp. The text must therefore balance its own braces. With the left
    // edge at 0, the right edge of 2880 is also the width in twips.
    return QByteArray("{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright2880\\shpbottom1440\\shpwr2\\shplid1025"
                      "{\\sp{\\sn shapeType}{\\sv 202}}{\\sp{\\sn fillColor}{\\sv 15073279}}{\\shptxt ")
        + text + "}}{\\shprslt{\\*\\do\\dobxcolumn\\dptxbx{\\dptxbxtext old copy}}}}";
}

QByteArray document(const QByteArray &body)
{
    return "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Arial;}}\n" + body + "}";
}

// Declared ahead because describe() and frameText() call each other: a box's text is the
// description of its frame, and that frame may hold tables or frames of its own.
QString frameText(QTextFrame *frame);

// The document as its frames hold it: "P:" a paragraph of the body, "BOX:" a text box with its
// paragraphs between '|', "TABLE:" a table with its cells' text between '|'. The empty block Qt
// keeps in front of a frame where the file has no paragraph is left out.
QStringList describe(QTextFrame *frame)
{
    QStringList out;
    // At each step the iterator stands either on a child frame or on a block, and currentFrame()
    // is null for a block. A child frame counts as one step, so its paragraphs are not repeated
    // among those of the parent.
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame()) {
            // QTextTable is itself a QTextFrame, so the table test has to come first; otherwise a
            // table would be listed as a plain frame.
            if (auto *table = qobject_cast<QTextTable *>(child)) {
                QStringList cells;
                // Row by row, with the first paragraph of each cell only. A case that needs a
                // cell's second paragraph checked would not see it here.
                for (int r = 0; r < table->rows(); ++r)
                    for (int c = 0; c < table->columns(); ++c)
                        cells << QTextCursor(table->cellAt(r, c).firstCursorPosition()).block().text();
                out << QStringLiteral("TABLE:") + cells.join(u'|');
            } else {
                // The property is what marks a frame as a text box. A frame without it gets a
                // prefix that no case expects, so a box that lost its mark fails the comparison.
                const bool box = child->frameFormat().hasProperty(rtf::TextBoxProperty);
                out << (box ? QStringLiteral("BOX:") : QStringLiteral("FRAME:")) + frameText(child);
            }
            continue;
        }
        const QTextBlock b = it.currentBlock();
        // A length of 1 is the paragraph separator alone. Both conditions are needed: an empty
        // paragraph without the property is listed as "P:", and a marked block that has since had
        // text typed into it is listed with that text.
        if (b.length() == 1 && b.blockFormat().boolProperty(rtf::TableBlockProperty))
            continue;
        out << QStringLiteral("P:") + b.text();
    }
    return out;
}

QString frameText(QTextFrame *frame)
{
    // Paragraphs lose their prefix but tables keep theirs: a table with cells x and y and then a
    // paragraph "below" gives "TABLE:x|y|below". The removal works on the whole joined string, so
    // a case's own text must not contain "P:".
    return describe(frame).join(u'|').remove(QStringLiteral("P:"));
}

// Looks only at the direct children of the root frame; a box nested in another frame or in a table
// would not be counted.
QList<QTextFrame *> textBoxes(const QTextDocument &doc)
{
    QList<QTextFrame *> boxes;
    for (QTextFrame *f : doc.rootFrame()->childFrames())
        if (f->frameFormat().hasProperty(rtf::TextBoxProperty))
            boxes << f;
    return boxes;
}

// Every save in these tests uses the same options, so that two saves of the same document can be
// compared byte for byte.
rtf::WriteOptions options()
{
    rtf::WriteOptions o;
    o.defaultFont = QFont(QStringLiteral("MS Sans Serif"));
    o.defaultFont.setPointSize(8);
    return o;
}

// One document and what is expected of it. The tag names the test row and is also the file name
// and the lookup key in the LibreOffice test, so it must be unique and usable as a file name.
struct Case
{
    const char *tag;
    QByteArray rtf;
    QStringList shown; ///< describe() of what is read
    int boxes;         ///< text boxes among it
};

// In the expected lists a box stands in front of the whole paragraph that anchors it. With "a",
// box one, "b", box two, "c" in one paragraph, both boxes come first in their order and the
// paragraph reads "abc". A case with 0 boxes expects the shape's text inside the surrounding text
// instead.
QList<Case> cases()
{
    return {
        {"anchored-at-a-paragraph-start",
         document("\\pard first\\par\\pard " + shape("\\pard box one\\par\\pard\\qc box two\\par") + "anchored\\par\\pard last\\par"),
         {"P:first", "BOX:box one|box two", "P:anchored", "P:last"}, 1},
        // The paragraph stays whole: its box comes before all of it.
        {"anchored-in-the-middle-of-a-paragraph",
         document("\\pard first\\par\\pard before " + shape("inside\\par") + "after\\par"),
         {"P:first", "BOX:inside", "P:before after"}, 1},
        {"at-the-start-of-the-document", document(shape("inside") + "text\\par"), {"BOX:inside", "P:text"}, 1},
        {"after-a-table",
         document("\\trowd\\cellx2000\\pard\\intbl cell\\cell\\row\\pard " + shape("inside\\par") + "text\\par"),
         {"TABLE:cell", "BOX:inside", "P:text"}, 1},
        {"two-boxes-in-one-paragraph",
         document("\\pard a" + shape("one\\par") + "b" + shape("two\\par") + "c\\par"), {"BOX:one", "BOX:two", "P:abc"}, 2},
        {"a-table-in-a-box",
         document("\\pard " + shape("\\trowd\\cellx1000\\cellx2000\\pard\\intbl x\\cell y\\cell\\row\\pard below\\par") + "text\\par"),
         {"BOX:TABLE:x|y|below", "P:text"}, 1},
        {"a-box-with-a-table-then-a-table-then-a-box",
         document("\\pard " + shape("\\trowd\\cellx1000\\pard\\intbl x\\cell\\row\\pard in\\par") + "a\\par"
                  "\\trowd\\cellx2000\\pard\\intbl y\\cell\\row\\pard " + shape("two\\par") + "b\\par"),
         {"BOX:TABLE:x|in", "P:a", "TABLE:y", "BOX:two", "P:b"}, 2},
        {"a-box-after-a-box-with-a-table",
         document("\\pard " + shape("\\trowd\\cellx1000\\pard\\intbl x\\cell\\row\\pard in\\par") + "a\\par\\pard "
                  + shape("two\\par") + "b\\par"),
         {"BOX:TABLE:x|in", "P:a", "BOX:two", "P:b"}, 2},
        // Where no frame can stand, the text stays where the shape is, as before.
        {"in-a-table-cell-the-text-stays-in-the-cell",
         document("\\trowd\\cellx3000\\pard\\intbl a" + shape("inside") + "b\\cell\\row\\pard end\\par"),
         {"TABLE:ainsideb", "P:end"}, 0},
        {"in-a-group-of-shapes-the-text-stays-in-place",
         document("\\pard a{\\shpgrp{\\*\\shpinst" + shape("inside") + "}}b\\par"), {"P:ainsideb"}, 0},
    };
}

// What we save after typing in the box, and the box's text then.
const QString Typed = QStringLiteral("typed ");

// Types at the start of each box and returns the saved bytes, or nothing when the document cannot
// be read, which callers must tell apart from a save. If boxTexts is given, it receives the box
// texts as they are after the typing, in the order of textBoxes().
QByteArray editBoxAndSave(const QByteArray &rtf, QStringList *boxTexts = nullptr)
{
    QTextDocument doc;
    if (!rtf::readRtf(rtf, doc).ok())
        return {};
    const QList<QTextFrame *> boxes = textBoxes(doc);
    for (QTextFrame *box : boxes) {
        QTextCursor c = box->firstCursorPosition();
        c.insertText(Typed);
    }
    // Read from the edited document rather than made up from the expected list, so the result is
    // right also where a box starts with a table and the typed text does not simply go in front of
    // the first paragraph.
    if (boxTexts)
        for (QTextFrame *box : boxes)
            *boxTexts << frameText(box);
    return rtf::writeRtf(doc, options());
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name with _data adds. The
// LibreOffice test has no such table: it goes through the cases itself, so that one conversion can
// take them all.
class tst_TextBoxes : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void savedAsTheShape_data();
    void savedAsTheShape();
    void unusualShapesComeBackAlike_data();
    void unusualShapesComeBackAlike();
    void libreOfficeShowsTheBoxes();
};

void tst_TextBoxes::read_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("boxes");
    for (const Case &c : cases())
        QTest::newRow(c.tag) << c.rtf << c.shown << c.boxes;
}

// The box's text once, in a frame in front of the paragraph it is anchored in, which stays one
// paragraph; the copy for other readers is not shown; the frame has the shape's width.
void tst_TextBoxes::read()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QStringList, shown);
    QFETCH(int, boxes);
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    QCOMPARE(describe(doc.rootFrame()), shown);
    QVERIFY(!doc.toPlainText().contains(QStringLiteral("old copy")));
    const QList<QTextFrame *> found = textBoxes(doc);
    QCOMPARE(found.size(), boxes);
    for (QTextFrame *box : found) {
        const QTextFrameFormat f = box->frameFormat();
        // RTF measures in twips, 1440 to the inch; at 96 pixels to the inch that is 15 twips a
        // pixel, so the width of 2880 becomes 192.
        QCOMPARE(f.width(), QTextLength(QTextLength::FixedLength, 2880 / 15.0));
        QVERIFY(f.border() > 0);
        // The frame carries the shape's own RTF, starting at its opening brace.
        QVERIFY(f.property(rtf::TextBoxProperty).toByteArray().startsWith("{\\shp{\\*\\shpinst\\shpleft0"));
    }
}

void tst_TextBoxes::savedAsTheShape_data()
{
    read_data();
}

// Save writes each box as its shape, the properties as the file had them and the text as it is
// now, inside the paragraph it is anchored in; opening that gives the same document, and saving
// it again the same bytes.
void tst_TextBoxes::savedAsTheShape()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QStringList, shown);
    QFETCH(int, boxes);
    QStringList typedBoxes;
    const QByteArray saved = editBoxAndSave(rtf, &typedBoxes);
    // An empty result means that the reading failed; without this check the counts below would
    // pass for a case with no boxes.
    QVERIFY(!saved.isEmpty());
    // Counting, not just searching, shows that no box is lost or written twice. For a case with 0
    // boxes both counts must be 0, since there the text is saved as ordinary text.
    QCOMPARE(saved.count("{\\shptxt"), qsizetype(boxes));
    QCOMPARE(saved.count("{\\sp{\\sn fillColor}{\\sv 15073279}}"), qsizetype(boxes));
    // The copy for other readers must go: it would still show the text from before the typing.
    QCOMPARE(saved.count("\\shprslt"), 0);
    QVERIFY(!saved.contains("old copy"));
    // The three braces close \shptxt, \shpinst and \shp. The match is the shortest one and has to
    // run across line ends, as the saved RTF may break lines inside a box.
    static const QRegularExpression shapeText(QStringLiteral("\\{\\\\shptxt(.*?)\\}\\}\\}"),
                                              QRegularExpression::DotMatchesEverythingOption);
    int at = 0;
    for (auto it = shapeText.globalMatch(QString::fromLatin1(saved)); it.hasNext(); ++at)
        QVERIFY2(it.next().captured(1).contains(Typed), "the text typed in the box is not in its \\shptxt");
    QCOMPARE(at, boxes);

    QTextDocument reopened;
    QVERIFY(rtf::readRtf(saved, reopened).ok());
    // Only the box entries change after typing. For "BOX:one", "BOX:two", "P:abc" the expected
    // list becomes "BOX:typed one", "BOX:typed two", "P:abc"; the index into the typed texts moves
    // on only at a box entry. A missing text reads as empty and fails the comparison.
    QStringList expected = shown;
    for (int i = 0, box = 0; i < expected.size(); ++i)
        if (expected[i].startsWith(QLatin1String("BOX:")))
            expected[i] = QStringLiteral("BOX:") + typedBoxes.value(box++);
    QCOMPARE(describe(reopened.rootFrame()), expected);
    QCOMPARE(rtf::writeRtf(reopened, options()), saved);
}

// The corpus's files that hold a shape's text, by their path in it.
QStringList corpusFilesWithShapeText()
{
    // Without a manifest the list is empty, and the LibreOffice test then runs on the built-in
    // cases alone.
    const QString root = QStringLiteral(LISTRON_SHARED_DIR "/corpus/");
    QFile manifest(root + QStringLiteral("MANIFEST.tsv"));
    if (!manifest.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = manifest.readAll().split('\n');
    const QList<QByteArray> header = lines.value(0).split('\t');
    // Columns are found by their heading, so their order may change. A heading that is not there
    // gives -1, and the loop below then does not run.
    const qsizetype kind = header.indexOf("kind"), local = header.indexOf("local_path");
    QStringList files;
    for (qsizetype i = 1; kind >= 0 && local >= 0 && i < lines.size(); ++i) {
        const QList<QByteArray> cols = lines[i].split('\t');
        // Guards the two lookups against short lines, among them the empty one that split() yields
        // after a final line end.
        if (cols.size() <= std::max(kind, local) || cols[kind] != "rtf")
            continue;
        QFile f(root + QString::fromUtf8(cols[local]));
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("\\shptxt"))
            files << QString::fromUtf8(cols[local]);
    }
    return files;
}

// The text of each text box LibreOffice shows in a flat ODF document, its paragraphs and cells
// between spaces.
QStringList libreOfficeBoxes(const QString &fodt)
{
    static const QRegularExpression textBox(QStringLiteral("<draw:text-box[^>]*>(.*?)</draw:text-box>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QStringList boxes;
    // Tags become spaces, not nothing, so that neighbouring paragraphs and cells do not run
    // together: paragraphs "one" and "two" give "one two" once the spaces are collapsed.
    for (auto it = textBox.globalMatch(fodt); it.hasNext();)
        boxes << it.next().captured(1).replace(tag, QStringLiteral(" ")).simplified();
    return boxes;
}

void tst_TextBoxes::unusualShapesComeBackAlike_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text"); // as read, paragraphs between '|'
    // The expected text goes through fromUtf8 because some rows hold the bytes ef bf bc, U+FFFC,
    // the character that stands for a picture in a QTextDocument.
    const auto row = [](const char *tag, const char *rtf, const char *text) {
        QTest::newRow(tag) << QByteArray(rtf) << QString::fromUtf8(text);
    };
    row("file-ends-inside-the-box", "{\\rtf1 a{\\shp{\\*\\shpinst{\\shptxt unclosed box", "unclosed box|a");
    row("file-ends-after-the-box", "{\\rtf1 a{\\shp{\\*\\shpinst{\\shptxt box\\par}b", "box|a"); // "b" is text of the \shpinst
    // The inner shape gets no box of its own: its text continues "box", its \par ends that
    // paragraph, and "more" is the box's second one.
    row("a-shape-in-the-box-keeps-its-text-there",
        "{\\rtf1 a{\\shp{\\*\\shpinst{\\shptxt box{\\shp{\\*\\shpinst{\\shptxt inner\\par}}}more\\par}}}b\\par}",
        "boxinner|more|ab");
    row("a-section-end-in-the-box", "{\\rtf1 a{\\shp{\\*\\shpinst{\\shptxt one\\sect two\\par}}}b\\par}", "one|two|ab");
    row("a-field-in-the-box", "{\\rtf1 a{\\shp{\\*\\shpinst{\\shptxt {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}} x\\par}}}b\\par}",
        "1 x|ab");
    row("a-shape-in-a-field-keeps-its-text-there",
        "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt a{\\shp{\\*\\shpinst{\\shptxt in field\\par}}}b}}\\par}",
        "ain field|b");
    // Only the first \shptxt becomes the box. The second joins the body after "a", and its \par
    // splits the paragraph, which leaves "b" alone.
    row("a-second-text-of-one-shape-shows-where-it-stands",
        "{\\rtf1 a{\\shp{\\*\\shpinst{\\shptxt x\\par}{\\shptxt second\\par}}}b\\par}", "x|asecond|b");
    row("a-shape-with-its-own-picture-keeps-its-text-in-place",
        "{\\rtf1 a{\\shp{\\*\\shpinst{\\sp{\\sn pib}{\\sv {\\pict\\pngblip 89504e47}}}{\\shptxt x\\par}}}b\\par}",
        "a\xef\xbf\xbcx|b");
    // The literal is split before "b" because b is a hex digit and would otherwise be read as part
    // of the escape.
    row("a-picture-after-the-text-shows-where-it-stands",
        "{\\rtf1 a{\\shp{\\*\\shpinst{\\shptxt x\\par}{\\sp{\\sn pib}{\\sv {\\pict\\pngblip 89504e47}}}}}b\\par}",
        "x|a\xef\xbf\xbc" "b");
    // No box here: the text stays behind "a" and its \par ends that paragraph.
    row("a-font-table-in-the-shape-is-not-kept-with-it",
        "{\\rtf1 a{\\shp{\\*\\shpinst{\\fonttbl{\\f5 X;}}{\\shptxt x\\par}{\\fonttbl{\\f6 Y;}}}}b\\par}", "ax|b");
    row("a-table-the-box-leaves-open", "{\\rtf1 a{\\shp{\\*\\shpinst{\\shptxt \\trowd\\cellx100\\intbl c\\cell}}}b\\par}",
        "c||ab"); // its row ends with it; Qt keeps a block after a table
    row("page-breaks-around", "{\\rtf1 \\page a{\\shp{\\*\\shpinst{\\shptxt x\\page y\\par}}}b\\par}", "x|y|ab");
    row("the-last-paragraph-has-a-box", "{\\rtf1 a{\\shp{\\*\\shpinst{\\shptxt x\\par}}}\\par{\\shp{\\*\\shpinst{\\shptxt y\\par}}}}",
        "x|a|y|");
    // Two empty paragraphs, one in the box and one in the body, joined by a single separator.
    row("an-empty-box", "{\\rtf1{\\shp{\\*\\shpinst{\\shptxt}}}}", "|");
    row("bookmarks-in-the-box", "{\\rtf1 a{\\shp{\\*\\shpinst{\\shptxt x{\\*\\bkmkstart k}y{\\*\\bkmkend k}\\par}}}b\\par}",
        "xy|ab");
    // The distance between these edges is 4294967295, more than a signed 32-bit number holds, yet
    // the box must still be read with its text.
    row("extreme-edges", "{\\rtf1 a{\\shp{\\*\\shpinst\\shpleft-2147483648\\shpright2147483647{\\shptxt x\\par}}}b\\par}", "x|ab");
}

// Whatever shape a file has, what is read comes back from our save alike, and a second save
// writes the same bytes.
void tst_TextBoxes::unusualShapesComeBackAlike()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    // Walks the blocks of the whole document regardless of frames, so box paragraphs appear in
    // line with the body. The blocks that describe() leaves out are left out here too.
    const auto textOf = [](const QTextDocument &d) {
        QStringList blocks;
        for (QTextBlock b = d.begin(); b.isValid(); b = b.next())
            if (!(b.length() == 1 && b.blockFormat().boolProperty(rtf::TableBlockProperty)))
                blocks << b.text();
        return blocks.join(u'|');
    };
    QCOMPARE(textOf(doc), text);
    const QByteArray saved = rtf::writeRtf(doc, options());
    QTextDocument reopened;
    QVERIFY(rtf::readRtf(saved, reopened).ok());
    QCOMPARE(textOf(reopened), text);
    // The flat text cannot tell a box from ordinary paragraphs; this comparison adds the frames
    // they stand in.
    QCOMPARE(describe(reopened.rootFrame()), describe(doc.rootFrame()));
    QCOMPARE(rtf::writeRtf(reopened, options()), saved);
}

// LibreOffice, reading what we saved, shows a text box with the box's text as it was typed, and
// the anchoring paragraph's text outside it; in the corpus's files it shows the same text boxes
// with the same text after our Open + Save as in the original.
void tst_TextBoxes::libreOfficeShowsTheBoxes()
{
    if (testing::libreOffice().isEmpty())
        QSKIP("LibreOffice is not installed (scripts/deps.sh test installs it): no independent reader of our text boxes");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Opening a file for writing does not create its directory.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("in")));
    QStringList inputs;
    QHash<QString, QStringList> typed;
    for (const Case &c : cases()) {
        if (c.boxes == 0)
            continue;
        QStringList boxTexts;
        const QByteArray saved = editBoxAndSave(c.rtf, &boxTexts);
        const QString path = dir.filePath(QStringLiteral("in/%1.rtf").arg(QLatin1String(c.tag)));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(saved) == saved.size());
        inputs << path;
        typed.insert(QLatin1String(c.tag), boxTexts);
    }
    const QStringList corpus = corpusFilesWithShapeText();
    // Corpus files are named by their index, since their paths may contain directories. The
    // reading loop below relies on the same order of the list.
    for (qsizetype i = 0; i < corpus.size(); ++i) {
        QFile in(QStringLiteral(LISTRON_SHARED_DIR "/corpus/") + corpus[i]);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray original = in.readAll();
        QTextDocument doc;
        QVERIFY(rtf::readRtf(original, doc).ok());
        // The untouched original is converted beside our save, so the expected boxes come from
        // LibreOffice itself and need not be written down for each file.
        for (const auto &[suffix, data] : {std::pair{"original", original}, std::pair{"saved", rtf::writeRtf(doc, options())}}) {
            QFile out(dir.filePath(QStringLiteral("in/corpus%1-%2.rtf").arg(i).arg(QLatin1String(suffix))));
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(data) == data.size());
            inputs << out.fileName();
        }
    }
    // One call converts all the files, with the output and the profile kept inside the temporary
    // directory.
    const QString error = testing::convertWithLibreOffice(inputs, QStringLiteral("fodt"), dir.filePath(QStringLiteral("out")),
                                                          dir.filePath(QStringLiteral("profile")));
    QVERIFY2(error.isEmpty(), qPrintable(error));

    static const QRegularExpression textBox(QStringLiteral("<draw:text-box[^>]*>(.*?)</draw:text-box>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    int corpusBoxes = 0;
    for (qsizetype i = 0; i < corpus.size(); ++i) {
        // A file that is missing gives an empty string, which the check below reports as not
        // converted.
        const auto read = [&](const char *suffix) {
            QFile f(dir.filePath(QStringLiteral("out/corpus%1-%2.fodt").arg(i).arg(QLatin1String(suffix))));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        const QString original = read("original"), saved = read("saved");
        QVERIFY2(!original.isEmpty() && !saved.isEmpty(), qPrintable(QStringLiteral("LibreOffice did not convert %1").arg(corpus[i])));
        const QStringList before = libreOfficeBoxes(original);
        QCOMPARE(libreOfficeBoxes(saved), before);
        corpusBoxes += int(before.size());
    }
    // With no corpus files the loop above compares nothing and still passes, so the counts are
    // printed to show how much was covered.
    qInfo("%d corpus files hold a shape's text; LibreOffice shows %d text boxes in them, the same after our save",
          int(corpus.size()), corpusBoxes);
    for (const Case &c : cases()) {
        if (c.boxes == 0)
            continue;
        QFile f(dir.filePath(QStringLiteral("out/%1.fodt").arg(QLatin1String(c.tag))));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("LibreOffice did not convert %1").arg(c.tag)));
        QString odf = QString::fromUtf8(f.readAll());
        const QStringList shown = libreOfficeBoxes(odf);
        QStringList expected;
        // Brings our notation to the form libreOfficeBoxes() returns: "typed box one|box two"
        // becomes "typed box one box two".
        for (const QString &t : typed.value(QLatin1String(c.tag)))
            expected << QString(t).remove(QStringLiteral("TABLE:")).replace(u'|', u' ').simplified();
        QCOMPARE(shown, expected);
        // The boxes have to go before the tags, as the tags are what marks them. Here tags are
        // replaced by nothing, so that a paragraph split by its anchor, such as "before " and
        // "after", is whole again. This changes odf in place, which is why the boxes were read
        // from it first.
        const QString outside = odf.replace(textBox, QString()).replace(tag, QString());
        for (const QString &p : c.shown)
            if (p.startsWith(QLatin1String("P:")))
                QVERIFY2(outside.contains(p.mid(2)), qPrintable(QStringLiteral("%1: \"%2\" is not outside the box").arg(c.tag, p.mid(2))));
    }
}

LISTRON_TEST_GUILESS_MAIN(tst_TextBoxes)
#include "tst_textboxes.moc"
