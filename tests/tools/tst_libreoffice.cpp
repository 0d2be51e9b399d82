/*
 * Feeds small RTF samples through our reader and writer and compares how LibreOffice renders the
 * sample and the saved copy. initTestCase writes both versions of each fixture to a temporary
 * directory, converts them together and stores a summary of each HTML page, made by readHtml,
 * under the file's base name. The data-driven test then looks up the two summaries by name.
 * Comparing summaries instead of raw HTML leaves differences in styling and markup out of the
 * verdict.
 */
#include "common/libreoffice.h"
#include "common/testrun.h"
#include "rtf/document.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <map>

// LibreOffice, an independent reader, judges what our save keeps: each small file is converted
// to HTML as it is and as we save it, all in one run of soffice, and the two must show the same
// tables, cells, spans and text.

namespace {

// What is compared of a page. Fonts, colours, borders and alignment are not recorded, so a
// difference there goes unnoticed.
struct Seen
{
    int tables = 0;
    int nestedTables = 0;
    int cells = 0;
    int listItems = 0;
    QStringList spans; ///< "row.cell:rowspan x colspan" of every spanning cell
    QString text;      ///< the words, in order
};

// Scans the tags with a regular expression instead of parsing the HTML, counting tables, cells and
// list items and collecting the text between tags. This is enough because both pages compared come
// from the same converter and are read the same way.
Seen readHtml(const QString &html)
{
    Seen s;
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z]+)([^>]*)>"));
    static const QRegularExpression span(QStringLiteral("(colspan|rowspan)=\"?(\\d+)"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const qsizetype bodyAt = html.indexOf(QLatin1String("<body"));
    int depth = 0, row = -1, cell = -1;
    QString words;
    // Starts at the body so that the title and styles in the head do not count as text; without a
    // body tag the whole input is read.
    qsizetype at = bodyAt < 0 ? 0 : bodyAt;
    for (auto it = tag.globalMatch(html, at); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The added space keeps the texts of neighbouring cells or paragraphs apart. It also
        // splits a word that has a tag inside it.
        words += html.mid(at, m.capturedStart() - at) + u' ';
        at = m.capturedEnd();
        const QString name = m.captured(2).toLower();
        const bool closing = !m.captured(1).isEmpty();
        if (name == u"table") {
            if (!closing) {
                ++s.tables;
                // Tested before depth changes, so an outermost table adds 0 and a table opened
                // inside another adds 1. Nested tables count in s.tables too.
                s.nestedTables += depth > 0;
                row = -1;
            }
            depth += closing ? -1 : 1;
        } else if (name == u"li" && !closing) {
            ++s.listItems;
        } else if (name == u"tr" && !closing) {
            // Rows and cells start at -1 and are raised on the opening tag, so the first of each
            // is number 0.
            ++row;
            cell = -1;
        } else if (name == u"td" && !closing) {
            ++s.cells;
            ++cell;
            // A cell without these attributes spans one row and one column.
            int rows = 1, columns = 1;
            for (auto sp = span.globalMatch(m.captured(3)); sp.hasNext();) {
                const QRegularExpressionMatch a = sp.next();
                (a.captured(1) == u"rowspan" ? rows : columns) = a.captured(2).toInt();
            }
            // Ordinary cells are left out of the list. A first cell with colspan 2 in the first
            // row is noted as "0.0:1x2".
            if (rows > 1 || columns > 1)
                s.spans << QStringLiteral("%1.%2:%3x%4").arg(row).arg(cell).arg(rows).arg(columns);
        }
    }
    // "&amp;" comes last, so that an escaped "&amp;nbsp;" stays the literal text "&nbsp;" and does
    // not turn into a space.
    words.replace(QLatin1String("&nbsp;"), QLatin1String(" ")).replace(QLatin1String("&amp;"), QLatin1String("&"));
    s.text = words.simplified().remove(QLatin1Char('>'));
    // Taking out ">" can leave two spaces side by side, so the whitespace is collapsed once more.
    s.text = s.text.split(space, Qt::SkipEmptyParts).join(u' ');
    return s;
}

// The tag names the test row, both files and the keys in m_seen, so it has to be unique. The three
// numbers are what LibreOffice must show for the sample itself; tables includes the nested ones.
struct Fixture
{
    const char *tag;
    const char *rtf;
    int tables;
    int nested;
    int listItems;
};

// Samples for plain, merged, bordered and nested tables, several paragraphs in a cell, and lists.
// In the last one, "first", "sub", "second" and "dot" are the 4 list items, while "intro",
// "middle" and "end" are ordinary paragraphs that interrupt or surround them.
const Fixture fixtures[] = {
    {"table-between-paragraphs",
     "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}before\\par\\trowd\\trgaph108\\trleft-108\\cellx2000\\cellx4000"
     "\\pard\\intbl A1\\cell B1\\cell\\row\\trowd\\trgaph108\\trleft-108\\cellx2000\\cellx4000"
     "\\pard\\intbl A2\\cell B2\\cell\\row\\pard after\\par}",
     1, 0, 0},
    {"table-paragraphs-in-a-cell",
     "{\\rtf1\\ansi\\trowd\\cellx3000\\cellx6000\\pard\\intbl one\\par\\qc two\\par three\\cell\\pard\\intbl x\\cell\\row"
     "\\pard end\\par}",
     1, 0, 0},
    {"table-merged-cells",
     "{\\rtf1\\ansi{\\colortbl;\\red255\\green0\\blue0;}\\trowd\\clmgf\\clcbpat1\\cellx2000\\clmrg\\cellx4000\\clvmgf\\cellx6000"
     "\\pard\\intbl wide\\cell\\cell tall\\cell\\row\\trowd\\cellx2000\\cellx4000\\clvmrg\\cellx6000"
     "\\pard\\intbl a\\cell b\\cell\\cell\\row\\pard end\\par}",
     1, 0, 0},
    {"table-borders-and-alignment",
     "{\\rtf1\\ansi\\trowd\\trqc\\clbrdrt\\brdrs\\brdrw10\\clbrdrb\\brdrdb\\brdrw30\\cellx2000\\cellx5000"
     "\\pard\\intbl\\qr right\\cell\\pard\\intbl plain\\cell\\row\\pard end\\par}",
     1, 0, 0},
    {"table-nested",
     "{\\rtf1\\ansi\\trowd\\cellx3000\\cellx6000\\pard\\intbl Outer\\cell"
     "\\pard\\intbl\\itap2 N1\\nestcell N2\\nestcell{\\*\\nesttableprops\\trowd\\cellx1000\\cellx2000\\nestrow}"
     "{\\nonesttables\\par}\\pard\\intbl\\itap2 N3\\nestcell N4\\nestcell"
     "{\\*\\nesttableprops\\trowd\\cellx1000\\cellx2000\\nestrow}{\\nonesttables\\par}"
     "\\pard\\intbl tail\\cell\\row\\pard after\\par}",
     2, 1, 0},
    {"list-numbered-and-bulleted",
     "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}"
     "{\\*\\listtable{\\list{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}"
     "{\\listlevel\\levelnfc4{\\leveltext\\'02\\'01);}{\\levelnumbers\\'01;}\\fi-360\\li1440}\\listid10}"
     "{\\list{\\listlevel\\levelnfc23\\f1{\\leveltext\\'01\\'b7;}{\\levelnumbers;}\\fi-360\\li720}\\listid20}}"
     "{\\*\\listoverridetable{\\listoverride\\listid10\\listoverridecount0\\ls1}{\\listoverride\\listid20\\listoverridecount0\\ls2}}"
     "intro\\par{\\listtext 1.\\tab}\\pard\\fi-360\\li720\\ls1 first\\par{\\listtext a)\\tab}\\pard\\fi-360\\li1440\\ls1\\ilvl1 sub\\par"
     "{\\listtext 2.\\tab}\\pard\\fi-360\\li720\\ls1 second\\par\\pard middle\\par"
     "{\\listtext\\f1\\'b7\\tab}\\pard\\fi-360\\li720\\ls2 dot\\par\\pard end\\par}",
     0, 0, 4},
};

} // namespace

// The setup fills m_seen once and the test rows read from it. m_available tells them whether there
// is anything to read.
class tst_LibreOffice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameAsTheFile_data();
    void sameAsTheFile();

private:
    QTemporaryDir m_dir;
    std::map<QString, Seen> m_seen; ///< by file name without extension
    bool m_available = false;
};

// Prepares every fixture before starting LibreOffice, so that a single conversion serves all rows.
// Any failure here, even for one fixture, stops the whole test.
void tst_LibreOffice::initTestCase()
{
    if (testing::libreOffice().isEmpty())
        return; // each test says it is skipped
    m_available = true;
    QVERIFY(m_dir.isValid());
    QStringList files;
    rtf::WriteOptions options;
    options.defaultFont = QFont(QStringLiteral("Arial"));
    options.defaultFont.setPointSize(10);
    for (const Fixture &f : fixtures) {
        const QString original = m_dir.filePath(QLatin1String(f.tag) + QLatin1String(".rtf"));
        const QString ours = m_dir.filePath(QLatin1String(f.tag) + QLatin1String("-saved.rtf"));
        QFile a(original);
        QVERIFY(a.open(QIODevice::WriteOnly));
        a.write(f.rtf);
        a.close();
        QTextDocument doc;
        // Reads the same bytes that were written to the original file, so both versions start from
        // identical input.
        QVERIFY(rtf::readRtf(QByteArray(f.rtf), doc).ok());
        QFile b(ours);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write(rtf::writeRtf(doc, options));
        b.close();
        // Both names go in the list, which is later used again to find the converted pages.
        files << original << ours;
    }
    const QString html = m_dir.filePath(QStringLiteral("html"));
    // The profile path lies in the temporary directory and goes away with it.
    const QString error = testing::convertWithLibreOffice(files, QStringLiteral("html"), html, m_dir.filePath(QStringLiteral("profile")));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (const QString &f : std::as_const(files)) {
        // Removes the last extension alone, so "table-nested-saved.rtf" gives the key
        // "table-nested-saved" that sameAsTheFile asks for.
        const QString base = QFileInfo(f).completeBaseName();
        QFile h(QDir(html).filePath(base + QLatin1String(".html")));
        // Checked file by file, so that a page missing from the output is reported by name.
        QVERIFY2(h.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("LibreOffice made nothing of ") + base));
        m_seen[base] = readHtml(QString::fromUtf8(h.readAll()));
    }
}

void tst_LibreOffice::sameAsTheFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tables");
    QTest::addColumn<int>("nested");
    QTest::addColumn<int>("listItems");
    for (const Fixture &f : fixtures)
        QTest::newRow(f.tag) << QString::fromLatin1(f.tag) << f.tables << f.nested << f.listItems;
}

// Works in two steps: the sample must first show the fixture's counts, then the saved copy must
// match the sample. Without the first step, a sample that LibreOffice reads as having no table
// could pass with nothing compared.
void tst_LibreOffice::sameAsTheFile()
{
    if (!m_available)
        QSKIP("LibreOffice (soffice) is not installed");
    QFETCH(QString, name);
    QFETCH(int, tables);
    QFETCH(int, nested);
    QFETCH(int, listItems);
    // The lookups throw on an unknown key, but the setup has stored both entries for each fixture
    // or has failed before this runs.
    const Seen &file = m_seen.at(name);
    const Seen &saved = m_seen.at(name + QLatin1String("-saved"));
    // What LibreOffice makes of the file itself is what the fixture is about.
    QCOMPARE(file.tables, tables);
    QCOMPARE(file.nestedTables, nested);
    QCOMPARE(file.listItems, listItems);
    QCOMPARE(saved.tables, file.tables);
    QCOMPARE(saved.nestedTables, file.nestedTables);
    // Cells, spans and text have no expected value in the fixture; the sample's own page is the
    // measure.
    QCOMPARE(saved.cells, file.cells);
    QCOMPARE(saved.listItems, file.listItems);
    // The lists must agree in order and position, so a merged cell that moves to another column
    // fails even if its size is kept.
    QCOMPARE(saved.spans, file.spans);
    QCOMPARE(saved.text, file.text);
}

LISTRON_TEST_GUILESS_MAIN(tst_LibreOffice)
#include "tst_libreoffice.moc"
