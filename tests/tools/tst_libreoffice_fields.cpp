/*
 * Judges saved RTF by what LibreOffice reads from it. Before the tests run, each fixture goes to a
 * temporary directory twice, once unchanged and once after a trip through rtf::readRtf and
 * rtf::writeRtf, and the batch is converted in one call. readOdf boils every result down to a
 * Seen, kept in m_seen under the file's base name. The data-driven test then holds the unchanged
 * file to the counts in the table, and the saved file to the unchanged one.
 */
#include "common/libreoffice.h"
#include "common/testrun.h"
#include "rtf/document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <map>

// LibreOffice, an independent reader, judges what our save keeps of links, fields, page breaks
// and tab stops: each small file is converted to flat ODF as it is and as we save it, all in one
// run of soffice, and the two must show the same.

namespace {

struct Seen
{
    QStringList links;   ///< every text:a's address, in order
    QStringList fields;  ///< the ODF field elements, in order (text:page-number ...)
    int pageBreaks = 0;  ///< paragraphs that start a page
    QStringList tabs;    ///< every tab stop of the paragraph styles in use: "type leader"
    QString text;        ///< the words, in order
};

// Works on the raw XML with regular expressions, not a parser, so it leans on how LibreOffice
// writes tags and attributes. What precedes the body yields the styles; the body yields the
// content that refers to them by name.
Seen readOdf(const QString &xml)
{
    Seen s;
    static const QRegularExpression link(QStringLiteral("<text:a [^>]*xlink:href=\"([^\"]*)\""));
    // The last character class ends the element name, so text:table-of-content counts but the
    // text:table-of-content-source inside it does not. End tags don't match either, as their slash
    // comes before the prefix.
    static const QRegularExpression field(QStringLiteral(
        "<text:(page-number|page-count|date|time|table-of-content|bookmark-ref|reference-ref|sequence|"
        "author-name|file-name|word-count|user-defined|database-display|expression)[ >/]"));
    static const QRegularExpression style(QStringLiteral("<style:style style:name=\"([^\"]+)\"[^>]*>(.*?)</style:style>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tab(QStringLiteral("<style:tab-stop ([^>]*)/>"));
    static const QRegularExpression attr(QStringLiteral("style:(type|leader-text|leader-style)=\"([^\"]*)\""));
    static const QRegularExpression para(QStringLiteral("<text:(p|h) [^>]*text:style-name=\"([^\"]+)\""));
    const qsizetype bodyAt = xml.indexOf(QLatin1String("<office:body"));
    const QString body = xml.mid(bodyAt);
    const QString head = xml.left(bodyAt);
    for (auto it = link.globalMatch(body); it.hasNext();)
        s.links << it.next().captured(1).replace(QLatin1String("&amp;"), QLatin1String("&"));
    for (auto it = field.globalMatch(body); it.hasNext();)
        s.fields << it.next().captured(1);
    std::map<QString, QString> styles;
    for (auto it = style.globalMatch(head); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        styles[m.captured(1)] = m.captured(2);
    }
    for (auto it = para.globalMatch(body); it.hasNext();) {
        const auto found = styles.find(it.next().captured(2));
        if (found == styles.end())
            continue;
        // The bool adds 0 or 1 for each paragraph, not each style, so two paragraphs that share a
        // style with a break count as two.
        s.pageBreaks += found->second.contains(QLatin1String("fo:break-before=\"page\""));
        for (auto t = tab.globalMatch(found->second); t.hasNext();) {
            // ODF takes a missing style:type as left, hence the starting value. A right stop with
            // a dot leader becomes "right ."; without a leader it is trimmed to "right".
            // leader-style is matched but changes nothing, and the position isn't recorded.
            QString type = QStringLiteral("left"), leader;
            for (auto a = attr.globalMatch(t.next().captured(1)); a.hasNext();) {
                const QRegularExpressionMatch m = a.next();
                if (m.captured(1) == u"type")
                    type = m.captured(2);
                else if (m.captured(1) == u"leader-text")
                    leader = m.captured(2);
            }
            s.tabs << (type + u' ' + leader).trimmed();
        }
    }
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = body;
    // Tags turn into spaces so that the words of neighbouring paragraphs don't run together;
    // simplified() then folds the surplus white space.
    text.replace(tag, QStringLiteral(" "));
    s.text = text.simplified();
    return s;
}

struct Fixture
{
    // Serves as file name, key in m_seen and row name, so it must be unique and must not equal
    // another tag with -saved added.
    const char *tag;
    const char *rtf;
    int links;  ///< what LibreOffice finds in the file itself, so that the fixture is what it says
    int fields;
    int pageBreaks;
    int tabs;
};

// A field switch takes four backslashes here: C++ halves them to two, which RTF reads as one
// literal backslash. In toc-with-links the table is the one field and its two entries are the
// links; in tab-stops the five \tx stops count and the bar at \tb3000 does not.
const Fixture fixtures[] = {
    {"link-to-an-address",
     "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}Go to {\\field{\\*\\fldinst{ HYPERLINK \"https://example.org/a?b=1\" }}"
     "{\\fldrslt{\\ul\\cf1 the site}}} now.\\par}",
     1, 0, 0, 0},
    {"link-with-a-place",
     "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\field\\fldlock{\\*\\fldinst HYPERLINK \"https://example.org/\" \\\\l \"part\"}"
     "{\\fldrslt part}} and {\\field{\\*\\fldinst HYPERLINK \\\\l \"here\"}{\\fldrslt here}}\\par}",
     2, 0, 0, 0},
    {"page-fields",
     "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}} of "
     "{\\field\\flddirty{\\*\\fldinst NUMPAGES}{\\fldrslt 1}}.\\par}",
     0, 2, 0, 0},
    {"toc-with-links",
     "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\field{\\*\\fldinst TOC \\\\o \"1-3\" \\\\h}{\\fldrslt "
     "{\\field{\\*\\fldinst HYPERLINK \\\\l \"_Toc1\"}{\\fldrslt Intro\\tab 1}}\\par "
     "{\\field{\\*\\fldinst HYPERLINK \\\\l \"_Toc2\"}{\\fldrslt Body\\tab 2}}\\par}}"
     "\\pard{\\*\\bkmkstart _Toc1}Intro{\\*\\bkmkend _Toc1}\\par{\\*\\bkmkstart _Toc2}Body{\\*\\bkmkend _Toc2}\\par}",
     2, 1, 0, 0},
    {"page-breaks",
     "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}One\\page Two\\par\\pard\\pagebb Three\\par\\pard Four\\par"
     "\\pard{\\page }Five\\par}",
     0, 0, 3, 0},
    {"tab-stops",
     "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\tqc\\tx2000\\tb3000\\tqr\\tldot\\tx5000\\tqdec\\tx7000"
     "\\tlhyph\\tx8000\\tleq\\tx9000 a\\tab b\\tab c\\tab 1.5\\tab d\\tab e\\par}",
     0, 0, 0, 5},
};

} // namespace

class tst_LibreOfficeFields : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameAsTheFile_data();
    void sameAsTheFile();

private:
    QTemporaryDir m_dir;
    std::map<QString, Seen> m_seen; ///< by file name without extension
    // Tells a machine without LibreOffice, where the rows are skipped, from a failed conversion,
    // which fails initTestCase and keeps the rows from running.
    bool m_available = false;
};

void tst_LibreOfficeFields::initTestCase()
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
        QVERIFY(rtf::readRtf(QByteArray(f.rtf), doc).ok());
        QFile b(ours);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write(rtf::writeRtf(doc, options));
        b.close();
        files << original << ours;
    }
    const QString out = m_dir.filePath(QStringLiteral("odf"));
    const QString error = testing::convertWithLibreOffice(files, QStringLiteral("fodt"), out, m_dir.filePath(QStringLiteral("profile")));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (const QString &f : std::as_const(files)) {
        // Drops just the last suffix, so page-fields-saved.rtf gives the key page-fields-saved.
        const QString base = QFileInfo(f).completeBaseName();
        QFile h(QDir(out).filePath(base + QLatin1String(".fodt")));
        QVERIFY2(h.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("LibreOffice made nothing of ") + base));
        m_seen[base] = readOdf(QString::fromUtf8(h.readAll()));
    }
}

void tst_LibreOfficeFields::sameAsTheFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("links");
    QTest::addColumn<int>("fields");
    QTest::addColumn<int>("pageBreaks");
    QTest::addColumn<int>("tabs");
    for (const Fixture &f : fixtures)
        QTest::newRow(f.tag) << QString::fromLatin1(f.tag) << f.links << f.fields << f.pageBreaks << f.tabs;
}

void tst_LibreOfficeFields::sameAsTheFile()
{
    if (!m_available)
        QSKIP("LibreOffice (soffice) is not installed");
    QFETCH(QString, name);
    QFETCH(int, links);
    QFETCH(int, fields);
    QFETCH(int, pageBreaks);
    QFETCH(int, tabs);
    const Seen &file = m_seen.at(name);
    const Seen &saved = m_seen.at(name + QLatin1String("-saved"));
    // Without these counts two empty results would agree, and a pattern in readOdf that had
    // stopped matching would go unnoticed.
    QCOMPARE(file.links.size(), links);
    QCOMPARE(file.fields.size(), fields);
    QCOMPARE(file.pageBreaks, pageBreaks);
    QCOMPARE(file.tabs.size(), tabs);
    // Lists are compared in order, so swapped links or fields fail as well as lost ones.
    QCOMPARE(saved.links, file.links);
    QCOMPARE(saved.fields, file.fields);
    QCOMPARE(saved.pageBreaks, file.pageBreaks);
    QCOMPARE(saved.tabs, file.tabs);
    // Includes the results that fields show, such as a page number, since readOdf strips the tags
    // but keeps what stands between them.
    QCOMPARE(saved.text, file.text);
}

LISTRON_TEST_GUILESS_MAIN(tst_LibreOfficeFields)
#include "tst_libreoffice_fields.moc"
