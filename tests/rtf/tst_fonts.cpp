/*
 * Checks which font and colours text gets when it is read from RTF, and that the file's own font
 * name outlives a save. The tests build small RTF texts around a font or colour table entry, read
 * them, and take the format of the first character through formatOfFirst. Where the face matters,
 * drawn lays the text out and reports the glyph runs, since the name in a format does not tell
 * which installed font Qt ends up using. Expected faces are resolved through Qt as well, so the
 * results fit the fonts of the machine at hand.
 */
#include "common/testrun.h"
#include "rtf/document.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace {

// The entry follows \f0 directly, so it has to begin with a control word such as \fnil; the
// semicolon that ends it is added here.
QByteArray withFont(const QByteArray &entry, const QByteArray &text)
{
    return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0" + entry + ";}}\\f0 " + text + "\\par}";
}

// The faces text in format is drawn in, glyph run by glyph run.
QList<QGlyphRun> drawn(const QString &text, const QTextCharFormat &format)
{
    QTextLayout layout(text, format.font());
    // Glyph runs exist only for lines that have been laid out, so one line is created even though
    // nothing is painted.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return layout.glyphRuns();
}

QTextCharFormat formatOfFirst(QTextDocument &doc)
{
    QTextCursor c(&doc);
    // A cursor gives the format of the character before it, so position 1 reads the first
    // character; the document must not be empty.
    c.setPosition(1);
    return c.charFormat();
}

} // namespace

class TestFonts : public QObject
{
    Q_OBJECT

private slots:
    void faceNotInstalledFallsBack_data();
    void faceNotInstalledFallsBack();
    void symbolFontTextShowsItsGlyphs();
    void missingFontNumberMeansTheDefaultFont();
    void colourZero_data();
    void colourZero();
};

void TestFonts::faceNotInstalledFallsBack_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("name");     // kept as the file gives it
    QTest::addColumn<QString>("expected"); // the face it is drawn in is the one Qt gives this name
    QTest::addColumn<bool>("fixedPitch");
    // The name asked for is unknown, so the face must come from the \falt group, while the format
    // still lists the name itself first.
    QTest::newRow("by its alternative") << QByteArray("\\fnil No Such Face{\\*\\falt Liberation Mono}")
                                        << QStringLiteral("No Such Face") << QStringLiteral("Liberation Mono") << true;
    // The suffix stands for a character set and is no part of an installed family's name, so the
    // face is sought without it; the next row does the same with other letter case.
    QTest::newRow("by its name without CYR") << QByteArray("\\froman\\fcharset204 Liberation Serif CYR")
                                             << QStringLiteral("Liberation Serif CYR") << QStringLiteral("Liberation Serif")
                                             << false;
    QTest::newRow("by its name without Cyr") << QByteArray("\\fswiss\\fcharset204 Liberation Sans Cyr")
                                             << QStringLiteral("Liberation Sans Cyr") << QStringLiteral("Liberation Sans")
                                             << false;
    // This row and the next compare with whatever Qt gives for the plain name, so a system
    // substitute serves as well as the font itself.
    QTest::newRow("Times New Roman CYR as Times New Roman is")
        << QByteArray("\\froman\\fcharset204 Times New Roman CYR") << QStringLiteral("Times New Roman CYR")
        << QStringLiteral("Times New Roman") << false;
    QTest::newRow("Courier New CE as Courier New is") << QByteArray("\\fmodern\\fcharset238 Courier New CE")
                                                      << QStringLiteral("Courier New CE") << QStringLiteral("Courier New")
                                                      << true;
    // No face is expected by name here; \fmodern alone must lead to one of fixed pitch.
    QTest::newRow("a monospace family") << QByteArray("\\fmodern No Such Typewriter") << QStringLiteral("No Such Typewriter")
                                        << QString() << true;
}

void TestFonts::faceNotInstalledFallsBack()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QFETCH(bool, fixedPitch);
    // This is the family Qt falls back to for a name it cannot know. An expected name that
    // resolves to the same family cannot be told from a failed lookup, so the row is skipped.
    const QString nowhere = QFontInfo(QFont(QStringLiteral("Listron No Such Face"))).family();
    if (!expected.isEmpty() && QFontInfo(QFont(expected)).family() == nowhere)
        QSKIP(qPrintable(expected + QStringLiteral(" is not installed (scripts/deps.sh installs fonts-liberation)")));
    QTextDocument doc;
    QVERIFY(rtf::readRtf(withFont(entry, "Fallback text"), doc).ok());
    const QTextCharFormat f = formatOfFirst(doc);
    // The first family stays the file's name, even though another face does the drawing.
    QCOMPARE(f.fontFamilies().toStringList().value(0), name);
    const QList<QGlyphRun> runs = drawn(doc.toPlainText(), f);
    // A single run means that one face draws the whole text, so looking at the first run is
    // enough.
    QCOMPARE(runs.size(), 1);
    const QString face = runs.front().rawFont().familyName();
    // The comparison is with the family Qt resolves the expected name to, not with that name, as
    // the two can differ.
    if (!expected.isEmpty())
        QCOMPARE(face, QFontInfo(QFont(expected)).family());
    QCOMPARE(QFontInfo(f.font()).fixedPitch(), fixedPitch);
    // Saved, the face is the file's again.
    const QByteArray written = rtf::writeRtf(doc, {});
    QTextDocument again;
    QVERIFY(rtf::readRtf(written, again).ok());
    // Had the substitute's name been written instead, the file would lose its own font for readers
    // that have it.
    QCOMPARE(formatOfFirst(again).fontFamilies().toStringList().value(0), name);
}

// The reader makes Unicode of the Symbol font's bytes; a symbol-encoded face installed under
// the name would draw none of it.
void TestFonts::symbolFontTextShowsItsGlyphs()
{
    // The bytes a b g S and a5 stand for αβγΣ∞ in the Symbol encoding, and the document holds them
    // as these Unicode characters.
    QTextDocument doc;
    // a b g S, then the infinity sign.
    QVERIFY(rtf::readRtf("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times;}{\\f1\\ftech\\fcharset2 Symbol;}}"
                         "\\f1 abgS\\'a5\\par}",
                         doc)
                .ok());
    QCOMPARE(doc.toPlainText(), QString::fromUtf8("αβγΣ∞"));
    // The format keeps the name Symbol, so that saving can name the font again, although its
    // characters are now Unicode.
    QCOMPARE(formatOfFirst(doc).fontFamilies().toStringList().value(0), QStringLiteral("Symbol"));
    const QString text = doc.toPlainText();
    const QList<QGlyphRun> runs = drawn(text, formatOfFirst(doc));
    QVERIFY(!runs.isEmpty());
    for (const QGlyphRun &run : runs) {
        const QRawFont font = run.rawFont();
        // Each run's font is asked about the whole text, which is stricter than asking only about
        // the characters of that run.
        for (QChar c : text)
            QVERIFY2(font.supportsCharacter(c),
                     qPrintable(QStringLiteral("%1 does not draw U+%2").arg(font.familyName()).arg(c.unicode(), 4, 16)));
        // Glyph index 0 is the font's missing-glyph shape, so finding it would mean a box instead
        // of the letter.
        for (quint32 glyph : run.glyphIndexes())
            QVERIFY2(glyph != 0, "a glyph is missing");
    }
    QVERIFY(rtf::writeRtf(doc, {}).contains(" Symbol;"));
}

void TestFonts::missingFontNumberMeansTheDefaultFont()
{
    QTextDocument doc;
    // \f7 has no entry in the table, and \deff1 points to the second one. Getting Courier New and
    // not Arial shows that \deff decides, not the first entry.
    QVERIFY(rtf::readRtf("{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}\\f7 x\\par}", doc).ok());
    QCOMPARE(formatOfFirst(doc).fontFamilies().toStringList().value(0), QStringLiteral("Courier New"));
}

void TestFonts::colourZero_data()
{
    // Holds the entries of the colour table, each closed by a semicolon; numbering starts at 0.
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<QColor>("foreground"); // invalid: automatic
    QTest::addColumn<QColor>("background"); // invalid: none
    // The leading semicolon closes an entry with no colour in it, so \cf0 must leave the
    // foreground unset.
    QTest::newRow("empty entry 0 is automatic") << QByteArray(";\\red0\\green0\\blue255;") << QByteArray("\\cf0")
                                                << QColor() << QColor();
    // Here entry 0 names red, and \cf0 must take it instead of treating 0 as automatic.
    QTest::newRow("stated entry 0 is that colour") << QByteArray("\\red255\\green0\\blue0;\\red0\\green0\\blue255;")
                                                   << QByteArray("\\cf0") << QColor(Qt::red) << QColor();
    // A stated entry 0 must not shift the numbering: \cf1 is the second entry, blue.
    QTest::newRow("entry 1 after a stated entry 0") << QByteArray("\\red255\\green0\\blue0;\\red0\\green0\\blue255;")
                                                    << QByteArray("\\cf1") << QColor(Qt::blue) << QColor();
    // Entry 0 is red, yet \highlight0 must set no background at all.
    QTest::newRow("highlight 0 is none whatever entry 0 says")
        << QByteArray("\\red255\\green0\\blue0;") << QByteArray("\\highlight0") << QColor() << QColor();
}

void TestFonts::colourZero()
{
    QFETCH(QByteArray, table);
    QFETCH(QByteArray, words);
    QFETCH(QColor, foreground);
    QFETCH(QColor, background);
    QTextDocument doc;
    QVERIFY(rtf::readRtf("{\\rtf1\\ansi{\\colortbl" + table + "}" + words + " x\\par}", doc).ok());
    const QTextCharFormat f = formatOfFirst(doc);
    // An unset brush still reports a valid colour, so hasProperty is asked first, and an absent
    // property becomes the invalid QColor that the rows expect.
    QCOMPARE(f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor(), foreground);
    QCOMPARE(f.hasProperty(QTextFormat::BackgroundBrush) ? f.background().color() : QColor(), background);
}

LISTRON_TEST_WIDGETS_MAIN(TestFonts)
#include "tst_fonts.moc"
