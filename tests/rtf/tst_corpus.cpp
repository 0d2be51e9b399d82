#include "common/files.h"
#include "common/testrun.h"
#include "rtf/document.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextFragment>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <array>

namespace {

QString sharedDir()
{
    return QStringLiteral(LISTRON_SHARED_DIR);
}

// LibreOffice's text export is one reader's view of these files. Where it and this reader
// disagree because of LibreOffice, the file is listed here with why; everything else must match.
const char *const listMarkers = "list markers: LibreOffice draws them from the list table, the file's \\listtext or \\pntext says otherwise or nothing";
const char *const symbolFont = "LibreOffice keeps Symbol-font text in the private use area; the reader maps it to Unicode";
const char *const computedField = "LibreOffice recomputes a field whose stored result differs (date, SYMBOL, case switch, EQ)";
const char *const textBox = "a text box's text shows where its shape is anchored; LibreOffice's text export leaves text frames out";
const char *const badReference = "the reference itself is damaged (mojibake, U+FFFD or garbage where the file is clear)";

const QHash<QString, const char *> &knownDifferences()
{
    static const QHash<QString, const char *> known = {
        {QStringLiteral("abiword-testsuite/impexp/abw/raw-ABI-2-6-0-STABLE/1758-insane_bullets.abw.exp.raw.rtf"), listMarkers},
        {QStringLiteral("abiword-testsuite/impexp/abw/raw-ABI-2-6-0-STABLE/9870-break_in_list.abw.exp.raw.rtf"), listMarkers},
        {QStringLiteral("abiword-testsuite/impexp/rtf/guadec-4.rtf"), listMarkers},
        {QStringLiteral("abiword-testsuite/impexp/rtf/guadec-5.rtf"), listMarkers},
        {QStringLiteral("docsharp/test-files/RTF/Complex (Word).rtf"), listMarkers},
        {QStringLiteral("docsharp/test-files/RTF/Lists.rtf"), listMarkers},
        {QStringLiteral("docsharp/test-files/RTF/Simple lists (WordPad).rtf"), listMarkers},
        {QStringLiteral("fuzzing-corpus/rtf/rtf.rtf"), listMarkers},
        {QStringLiteral("libreoffice-core/sw/qa/extras/rtfexport/data/arabic-zero-numbering.rtf"), listMarkers},
        {QStringLiteral("osxcart/testcases/DefaultText.rtf"), listMarkers},
        {QStringLiteral("osxcart/testcases/RtfInterpreterTest_10.rtf"), listMarkers},
        {QStringLiteral("pandoc/test/rtf/list_complex.rtf"), listMarkers},
        {QStringLiteral("pandoc/test/rtf/list_legacy.rtf"), listMarkers},
        {QStringLiteral("pandoc/test/rtf/list_simple.rtf"), listMarkers},
        {QStringLiteral("pandoc/test/writer.rtf"), listMarkers},
        {QStringLiteral("pyth/tests/rtfs/sample.rtf"), listMarkers},
        {QStringLiteral("rtfpipe/RtfPipe.Tests/Files/ListGoogle.rtf"), listMarkers},
        {QStringLiteral("rtfpipe/RtfPipe.Tests/Files/phprtflite/lists.rtf"), listMarkers},
        {QStringLiteral("rtfpipe/RtfPipe.Tests/Files/rtf2xml/complex_list_diff_styles.rtf"), listMarkers},
        {QStringLiteral("rtfpipe/RtfPipe.Tests/Files/rtf2xml/outline_list.rtf"), listMarkers},
        {QStringLiteral("striprtf-py/tests/rtf/issue_63.rtf"), listMarkers},
        {QStringLiteral("striprtf-r/tests/testthat/special-chars.rtf"), listMarkers},
        {QStringLiteral("tika/testRTFJapanese.rtf"), listMarkers},
        {QStringLiteral("tika/testRTFListLibreOffice.rtf"), listMarkers},
        {QStringLiteral("tika/testRTFListMicrosoftWord.rtf"), listMarkers},

        {QStringLiteral("tika/testRTFVarious.rtf"), textBox},
        {QStringLiteral("rtf2latex2e/test/russian-short.rtf"),
         "two empty paragraphs of a numbered list: the reader numbers them, LibreOffice's text leaves their numbers out"},

        {QStringLiteral("osxcart/testcases/RtfInterpreterTest_2.rtf"), symbolFont},
        {QStringLiteral("osxcart/testcases/RtfInterpreterTest_20.rtf"), symbolFont},
        {QStringLiteral("osxcart/testcases/RtfInterpreterTest_13.rtf"), symbolFont},
        {QStringLiteral("rtf2latex2e/test/RtfInterpreterTest_2.rtf"), symbolFont},
        {QStringLiteral("rtf2latex2e/test/RtfInterpreterTest_20.rtf"), symbolFont},
        {QStringLiteral("rtf2latex2e/test/mapping.rtf"), symbolFont},
        {QStringLiteral("rtf2latex2e/test/table.rtf"), symbolFont},
        {QStringLiteral("rtf2latex2e/test/test.rtf"), symbolFont},
        {QStringLiteral("rtfpipe/RtfPipe.Tests/Files/RtfParserTest_5.rtf"), symbolFont},
        {QStringLiteral("rtfpipe/RtfPipe.Tests/Files/Test01.rtf"), symbolFont},
        {QStringLiteral("rtfpipe/RtfPipe.Tests/Files/rtf2xml/old3_from_web.rtf"), symbolFont},
        {QStringLiteral("rtfpipe/RtfPipe.Tests/Files/rtf2xml/symbol.rtf"), symbolFont},
        {QStringLiteral("rtfpipe/RtfPipe.Tests/Files/rtf2xml/ted_mixed_faces.rtf"), symbolFont},

        {QStringLiteral("rtfpipe/RtfPipe.Tests/Files/phprtflite/footnotes.rtf"),
         "LibreOffice numbers a footnote after a restart per page (\\ftnrstpg) 0; the reader counts on"},

        {QStringLiteral("abiword-testsuite/impexp/abw/raw-ABI-2-6-0-STABLE/dbk_corner_cases_general.abw.exp.raw.rtf"), computedField},
        {QStringLiteral("abiword-testsuite/impexp/abw/raw-trunk/dbk_corner_cases_general.abw.exp.raw.rtf"), computedField},
        {QStringLiteral("docsharp/test-files/RTF/Special chars.rtf"), computedField},
        {QStringLiteral("rtfpipe/RtfPipe.Tests/Files/Issue46.rtf"), computedField},
        {QStringLiteral("rtfpipe/RtfPipe.Tests/Files/rtf2xml/fields_simple_format_switch.rtf"), computedField},
        {QStringLiteral("rtf2latex2e/test/twoEqn.rtf"), computedField},
        {QStringLiteral("rtfpipe/RtfPipe.Tests/Files/phprtflite/formfields.rtf"),
         "LibreOffice drops a text form field's stored result"},

        {QStringLiteral("aflplusplus/docs/vuln_samples/unrtf-arbitrary-read.rtf"), badReference},
        {QStringLiteral("rtfparserkit/parser/standard/data/testJapaneseUtf8Encoding.rtf"), badReference},
        {QStringLiteral("tika/testRTFHyperlinkAndStyles.rtf"), badReference},

        {QStringLiteral("tika/testRTFInvalidUnicode.rtf"),
         "broken surrogate pairs: the reader shows U+FFFD for each lone half, LibreOffice merges them with their fallback"},
        {QStringLiteral("rtfde/tests/test_data/rtf_parsing/surrogate_pairs.rtf"),
         "surrogate halves with text between them: U+FFFD for each half here, LibreOffice drops them"},
        {QStringLiteral("osxcart/testcases/p065_vhcenter.rtf"), "LibreOffice leaves out the text of a positioned frame"},
        {QStringLiteral("pandoc/test/rtf/table_simple.rtf"), "LibreOffice drops cells beyond the row's \\cellx definitions"},
        {QStringLiteral("pandoc/test/rtf/table_nested_malformed_itap.rtf"), "LibreOffice drops a nested table whose \\itap skips a level"},
        {QStringLiteral("tika/testRTFTableCellSeparation2.rtf"), "\\cell outside a table: LibreOffice joins the cells without a separator"},
        {QStringLiteral("libreoffice-core/sw/qa/core/data/rtf/fail/CVE-2005-2971-1.rtf"),
         "LibreOffice reads an over-long control word as text; the reader ignores it"},
    };
    return known;
}

QString normalised(QString s)
{
    static const QRegularExpression space(QStringLiteral("[\\s\\x{2028}\\x{2029}\\x{00A0}\\x{FEFF}]+"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    s.replace(space, QStringLiteral(" "));
    return s.trimmed();
}

// The text of the hidden runs in kept RTF, as the reader writes them ("{\\plain\\v words text}",
// a hidden paragraph mark "{\\pard ... \\plain\\v ...\\par}"), which the editor does not show.
QString hiddenText(const QByteArray &kept)
{
    QString out;
    for (qsizetype at = kept.indexOf("\\plain\\v"); at >= 0; at = kept.indexOf("\\plain\\v", at + 1)) {
        qsizetype i = kept.indexOf(' ', at);
        const qsizetype close = kept.indexOf('}', at);
        if (close >= 0 && (i < 0 || i > close)) {
            if (kept.mid(at, close - at).endsWith("\\par"))
                out += u'\n';
            continue;
        }
        for (++i; i < kept.size() && kept[i] != '}'; ++i) {
            if (kept[i] != '\\') {
                out += QLatin1Char(kept[i]);
                continue;
            }
            const char next = kept.at(i + 1);
            if (next == '\\' || next == '{' || next == '}') {
                out += QLatin1Char(next);
                ++i;
            } else if (kept.mid(i, 2) == "\\u") {
                qsizetype end = i + 2;
                while (end < kept.size() && (kept[end] == '-' || (kept[end] >= '0' && kept[end] <= '9')))
                    ++end;
                out += QChar(char16_t(kept.mid(i + 2, end - i - 2).toShort()));
                i = end; // its fallback '?'
            } else {
                out += u' '; // \tab, \line
                while (i + 1 < kept.size() && kept[i + 1] != ' ')
                    ++i;
                ++i;
            }
        }
    }
    return out;
}

// The document's text as LibreOffice's export lays it out, a list item after its marker, with
// hidden text, which the export holds as well; pictures, which it leaves out, too.
QString documentText(const QTextDocument &doc)
{
    QString out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (b.textList())
            out += rtf::listMarker(b) + u' ';
        out += hiddenText(b.blockFormat().property(rtf::KeptLeadProperty).toByteArray());
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QString text = f.text();
            const QString hidden = hiddenText(f.charFormat().property(rtf::KeptAfterProperty).toByteArray());
            // What is kept after a run's first character, which is the one it stood after.
            const qsizetype first = text.size() > 1 && text[0].isHighSurrogate() ? 2 : 1;
            out += hidden.isEmpty() ? text : text.left(first) + hidden + text.mid(first);
        }
        out += u'\n';
    }
    out.remove(QChar(0xFFFC));
    return out;
}

// The RTF files of the corpus, by their path in it; empty without the corpus.
QStringList corpusRtfFiles()
{
    QFile manifest(sharedDir() + QStringLiteral("/corpus/MANIFEST.tsv"));
    if (!manifest.open(QIODevice::ReadOnly))
        return {};
    QStringList files;
    const QList<QByteArray> lines = manifest.readAll().split('\n');
    const QList<QByteArray> header = lines.value(0).split('\t');
    const qsizetype kind = header.indexOf("kind");
    const qsizetype local = header.indexOf("local_path");
    if (kind < 0 || local < 0)
        return {};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cols = lines[i].split('\t');
        if (cols.size() > std::max(kind, local) && cols[kind] == "rtf")
            files << QString::fromUtf8(cols[local]);
    }
    return files;
}

// The constructs a document holds, as the reader leaves them in it.
enum Construct {
    Tables,
    Cells,
    ListItems,
    Pictures,
    Links,
    Fields,
    PageBreaks,
    TextBoxes,
    Footnotes,
    HeadersFooters,
    Bookmarks,
    ConstructCount
};
const char *const constructNames[ConstructCount] = {"tables", "table cells", "list items", "pictures", "links", "fields",
                                                    "page breaks", "text boxes", "footnotes", "headers/footers",
                                                    "bookmarks"};
using Counts = std::array<int, ConstructCount>;

// What the document keeps as the file's own RTF: counted by the words that open each construct.
void countKept(QByteArrayView rtf, Counts &counts)
{
    for (qsizetype i = 0; i + 1 < rtf.size(); ++i) {
        if (rtf[i] != '\\')
            continue;
        qsizetype end = i + 1;
        while (end < rtf.size() && ((rtf[end] >= 'a' && rtf[end] <= 'z') || (rtf[end] >= 'A' && rtf[end] <= 'Z')))
            ++end;
        if (end == i + 1) {
            ++i; // an escaped character: "\\\\" is no backslash before a word
            continue;
        }
        const QByteArrayView word = rtf.sliced(i + 1, end - i - 1);
        if (word == "footnote")
            ++counts[Footnotes];
        else if (word == "header" || word == "headerl" || word == "headerr" || word == "headerf" || word == "footer"
                 || word == "footerl" || word == "footerr" || word == "footerf")
            ++counts[HeadersFooters];
        else if (word == "bkmkstart")
            ++counts[Bookmarks];
        else if (word == "field")
            ++counts[Fields];
        else if (word == "shptxt")
            ++counts[TextBoxes];
        i = end - 1;
    }
}

Counts countConstructs(const QTextDocument &doc)
{
    Counts counts{};
    const QTextFrameFormat root = doc.rootFrame()->frameFormat();
    countKept(root.property(rtf::KeptDocumentProperty).toByteArray(), counts);
    countKept(root.property(rtf::KeptEndProperty).toByteArray(), counts);

    QSet<QTextTable *> tables;
    QSet<QTextFrame *> boxes;
    QSet<int> fields;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (QTextFrame *f = QTextCursor(b).currentFrame(); f; f = f->parentFrame()) {
            if (auto *table = qobject_cast<QTextTable *>(f))
                tables.insert(table);
            else if (f->frameFormat().hasProperty(rtf::TextBoxProperty))
                boxes.insert(f);
        }
        counts[ListItems] += b.textList() != nullptr;
        counts[PageBreaks] += bool(b.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
        const QTextBlockFormat bf = b.blockFormat();
        countKept(bf.property(rtf::KeptSectionProperty).toByteArray(), counts);
        countKept(bf.property(rtf::KeptLeadProperty).toByteArray(), counts);
        countKept(bf.property(rtf::KeptParagraphProperty).toByteArray(), counts);

        QString link;
        QVariant linkFields;
        QByteArray after;
        int anchor = 0;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isImageFormat())
                counts[Pictures] += int(it.fragment().length());
            for (const QVariant &v : f.property(rtf::FieldProperty).toList())
                fields.insert(v.toList().value(0).toInt());
            // One link is a stretch of one address and one field.
            const QString href = f.isAnchor() ? f.anchorHref() : QString();
            if (!href.isEmpty() && (href != link || f.property(rtf::FieldProperty) != linkFields))
                ++counts[Links];
            link = href;
            linkFields = f.property(rtf::FieldProperty);
            countKept(f.property(rtf::KeptCharProperty).toByteArray(), counts);
            // Kept groups stand once after a stretch of characters that hold the same ones.
            const QByteArray a = f.property(rtf::KeptAfterProperty).toByteArray();
            if (!a.isEmpty() && (a != after || f.intProperty(rtf::KeptAnchorProperty) != anchor))
                countKept(a, counts);
            after = a;
            anchor = f.intProperty(rtf::KeptAnchorProperty);
        }
    }
    counts[Fields] += int(fields.size());
    counts[Tables] = int(tables.size());
    counts[TextBoxes] += int(boxes.size());
    for (QTextTable *t : std::as_const(tables))
        for (int r = 0; r < t->rows(); ++r)
            for (int c = 0; c < t->columns(); ++c) {
                const QTextTableCell cell = t->cellAt(r, c);
                counts[Cells] += cell.row() == r && cell.column() == c;
            }
    return counts;
}

// Constructs that a file loses on our round trip, with why.
const QHash<QPair<QString, int>, const char *> &knownLosses()
{
    static const QHash<QPair<QString, int>, const char *> known = {
    };
    return known;
}

} // namespace

// Everything a document holds, block by block and run by run, with each format's properties, for
// comparing two reads of one file.
QStringList dump(const QTextDocument &doc)
{
    const auto props = [](const QTextFormat &f) {
        QString out;
        QMap<int, QVariant> p = f.properties();
        // A list's chain is a number of its own in the process: no two reads give the same.
        p.remove(rtf::ListChainProperty);
        for (auto it = p.cbegin(); it != p.cend(); ++it)
            out += QStringLiteral("%1=%2;").arg(it.key()).arg(QString::fromUtf8(QVariant(it.value()).toString().toUtf8().toHex()));
        return out;
    };
    QStringList out{props(doc.rootFrame()->frameFormat())};
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QString line = props(b.blockFormat()) + u'|' + props(b.charFormat());
        if (const QTextList *l = b.textList())
            line += QStringLiteral("|list %1 item %2 ").arg(props(l->format())).arg(l->itemNumber(b));
        // The root frame's format is the first line's.
        if (const QTextFrame *f = doc.frameAt(b.position()); f && f != doc.rootFrame())
            line += u'|' + props(f->frameFormat());
        for (auto it = b.begin(); !it.atEnd(); ++it)
            line += u'|' + it.fragment().text() + u'|' + props(it.fragment().charFormat());
        out << line;
    }
    return out;
}

class TestCorpus : public QObject
{
    Q_OBJECT

private slots:
    void corpus_data();
    void corpus();
    void knownDifferencesAreInTheCorpus();
    void constructsSurviveRoundTrip();
    void readOnItsOwnThreadBuildsTheSame();
    void firstPartShownBuildsTheSame();
};

void TestCorpus::corpus_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reference");

    QFile manifest(sharedDir() + QStringLiteral("/corpus/MANIFEST.tsv"));
    if (!manifest.open(QIODevice::ReadOnly)) {
        QTest::newRow("no shared corpus") << QString() << QString();
        return;
    }
    const QList<QByteArray> lines = manifest.readAll().split('\n');
    const QList<QByteArray> header = lines.value(0).split('\t');
    const qsizetype kind = header.indexOf("kind");
    const qsizetype local = header.indexOf("local_path");
    QVERIFY(kind >= 0 && local >= 0);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cols = lines[i].split('\t');
        if (cols.size() <= std::max(kind, local) || cols[kind] != "rtf")
            continue;
        const QString path = QString::fromUtf8(cols[local]);
        QString ref = path;
        const qsizetype dot = ref.lastIndexOf(u'.');
        ref = ref.left(dot) + QStringLiteral(".txt");
        // A file LibreOffice could not turn into text has nothing to be compared with here; the
        // round trip over the whole corpus still reads it.
        if (!QFile::exists(sharedDir() + QStringLiteral("/corpus-ref/") + ref))
            continue;
        QTest::newRow(qPrintable(path)) << path << ref;
    }
}

void TestCorpus::corpus()
{
    QFETCH(QString, path);
    QFETCH(QString, reference);
    if (path.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the shared corpus is not at %1").arg(sharedDir())));

    QFile file(sharedDir() + QStringLiteral("/corpus/") + path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    QTextDocument doc;
    rtf::readDocument(file.readAll(), doc);

    QFile ref(sharedDir() + QStringLiteral("/corpus-ref/") + reference);
    QVERIFY2(ref.open(QIODevice::ReadOnly), qPrintable(ref.fileName()));
    const QString expected = normalised(QString::fromUtf8(ref.readAll()));
    const QString actual = normalised(documentText(doc));
    if (const char *why = knownDifferences().value(path))
        QEXPECT_FAIL("", why, Continue);
    QCOMPARE(actual, expected);
}

void TestCorpus::knownDifferencesAreInTheCorpus()
{
    if (!QFile::exists(sharedDir() + QStringLiteral("/corpus/MANIFEST.tsv")))
        QSKIP(qPrintable(QStringLiteral("the shared corpus is not at %1").arg(sharedDir())));
    const auto &known = knownDifferences();
    for (auto it = known.begin(); it != known.end(); ++it)
        QVERIFY2(QFile::exists(sharedDir() + QStringLiteral("/corpus/") + it.key()), qPrintable(it.key()));
}

// What the corpus holds of each construct, as read here, and what of it Open + Save + Open keeps.
void TestCorpus::constructsSurviveRoundTrip()
{
    const QStringList files = corpusRtfFiles();
    if (files.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the shared corpus is not at %1").arg(sharedDir())));
    rtf::WriteOptions options;
    options.defaultFont = QFont(QStringLiteral("MS Sans Serif"));
    options.defaultFont.setPointSize(8);

    Counts read{}, kept{}, withConstruct{};
    QStringList losses;
    QSet<QPair<QString, int>> lost;
    for (const QString &path : files) {
        QFile file(sharedDir() + QStringLiteral("/corpus/") + path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QTextDocument original;
        rtf::readDocument(file.readAll(), original);
        QTextDocument reopened;
        QVERIFY(rtf::readRtf(rtf::writeRtf(original, options), reopened).ok());
        const Counts before = countConstructs(original);
        const Counts after = countConstructs(reopened);
        for (int c = 0; c < ConstructCount; ++c) {
            read[c] += before[c];
            kept[c] += after[c];
            withConstruct[c] += before[c] > 0;
            if (before[c] == after[c])
                continue;
            lost.insert({path, c});
            if (!knownLosses().contains({path, c}))
                losses << QStringLiteral("%1: %2 %3 read, %4 after the round trip")
                              .arg(path, QLatin1String(constructNames[c])).arg(before[c]).arg(after[c]);
        }
    }
    qInfo("%-16s %6s %8s %10s", "construct", "files", "read", "round trip");
    for (int c = 0; c < ConstructCount; ++c)
        qInfo("%-16s %6d %8d %10d", constructNames[c], withConstruct[c], read[c], kept[c]);
    for (auto it = knownLosses().begin(); it != knownLosses().end(); ++it)
        if (!lost.contains(it.key()))
            losses << QStringLiteral("%1: %2 now survive; drop it from the known losses")
                          .arg(it.key().first, QLatin1String(constructNames[it.key().second]));
    QVERIFY2(losses.isEmpty(), qPrintable(losses.join(u'\n')));
}

// A big file is read on a thread of its own while the document is built: every file of the
// corpus, read that way, gives what the reading on one thread gives, to the last property.
void TestCorpus::readOnItsOwnThreadBuildsTheSame()
{
    const QStringList files = corpusRtfFiles();
    if (files.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the shared corpus is not at %1").arg(sharedDir())));
    const qsizetype threshold = rtf::threadedReadBytes;
    for (const QString &path : files) {
        QFile file(sharedDir() + QStringLiteral("/corpus/") + path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray data = file.readAll();
        QTextDocument one, two;
        rtf::threadedReadBytes = -1;
        rtf::readDocument(data, one);
        rtf::threadedReadBytes = 0;
        rtf::readDocument(data, two);
        rtf::threadedReadBytes = threshold;
        const QStringList expected = dump(one), actual = dump(two);
        if (actual != expected) {
            qsizetype i = 0;
            while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
                ++i;
            QFAIL(qPrintable(QStringLiteral("%1: block %2 differs:\n  one thread: %3\n  two: %4")
                                 .arg(path).arg(i).arg(expected.value(i), actual.value(i))));
        }
        QCOMPARE(rtf::writeRtf(two, rtf::WriteOptions()), rtf::writeRtf(one, rtf::WriteOptions()));
    }
}

// A read that shows its first part early, at the end of each file's first paragraph or of the
// one that reaches 4000 characters, builds what any other read builds, and what it shows is the
// beginning of that, block for block.
void TestCorpus::firstPartShownBuildsTheSame()
{
    const QStringList files = corpusRtfFiles();
    if (files.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the shared corpus is not at %1").arg(sharedDir())));
    int shown = 0, runs = 0;
    for (const QString &path : files) {
        QFile file(sharedDir() + QStringLiteral("/corpus/") + path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray data = file.readAll();
        QTextDocument one;
        rtf::readDocument(data, one);
        const QStringList expected = dump(one);
        for (const qsizetype characters : {0, 4000}) {
            ++runs;
            QStringList part;
            const rtf::FirstPart first{characters, 0, [&](const QTextDocument &doc) { part = dump(doc); }};
            QTextDocument two;
            rtf::readDocument(data, two, &first);
            QVERIFY2(dump(two) == expected, qPrintable(path));
            if (part.isEmpty())
                continue;
            ++shown;
            QVERIFY2(part.size() <= expected.size(), qPrintable(path));
            // The root frame's format, first, comes with the file's end.
            for (qsizetype i = 1; i < part.size(); ++i)
                QVERIFY2(part[i] == expected[i], qPrintable(QStringLiteral("%1: block %2 differs:\n  shown: %3\n  whole: %4")
                                                                .arg(path).arg(i - 1).arg(part[i], expected[i])));
        }
    }
    QVERIFY2(shown > runs / 3, qPrintable(QStringLiteral("%1 of %2").arg(shown).arg(runs)));
}

LISTRON_TEST_GUILESS_MAIN(TestCorpus)
#include "tst_corpus.moc"
