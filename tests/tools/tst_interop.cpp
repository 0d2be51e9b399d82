/*
 * Checks our RTF writer against AbiWord. A document of three paragraphs is built once in
 * initTestCase, written with rtf::writeRtf and converted by the abiword program to its XML format,
 * which readAbw turns into paragraphs with one property map per character. The test functions then
 * compare that shared result with the same tables and generators the document was built from, so
 * input and expectation cannot drift apart. Nothing is converted again between tests, and they
 * depend on the setup having filled m_abw.
 */
#include "common/testrun.h"
#include "rtf/document.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QXmlStreamReader>

#include <map>

namespace {

using Props = std::map<QString, QString>;

// Splits a "name:value; name:value" list into a map. The cut is at the first colon, so a value may
// hold further colons. Items without a colon or with an empty name are dropped, which covers the
// empty piece after a trailing semicolon, and a repeated name keeps its last value.
Props parseProps(QStringView props)
{
    Props out;
    for (QStringView item : props.split(u';')) {
        const qsizetype colon = item.indexOf(u':');
        if (colon > 0)
            out[item.left(colon).trimmed().toString()] = item.sliced(colon + 1).trimmed().toString();
    }
    return out;
}

// A paragraph as AbiWord holds it: its properties, its text, and each character's properties
// (the paragraph's, overridden by those of the span around the character).
struct Paragraph
{
    Props props;
    QString text;
    // Runs parallel to text, one entry per UTF-16 unit, so an index into text is valid here too. A
    // character outside the basic plane, such as an emoji, takes two entries.
    std::vector<Props> chars;
};

// Walks the XML once with a stack of effective properties: the bottom entry is the paragraph's,
// and each open "c" element adds a merged copy on top. Text takes the properties of the top entry.
// Malformed XML ends the loop early and gives the paragraphs read so far, which the callers notice
// through their size and text checks.
std::vector<Paragraph> readAbw(const QByteArray &abw)
{
    std::vector<Paragraph> out;
    QXmlStreamReader xml(abw);
    std::vector<Props> spans; // empty outside a paragraph
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"p") {
            out.push_back({parseProps(xml.attributes().value(QLatin1String("props"))), {}, {}});
            spans = {out.back().props};
        } else if (xml.isEndElement() && xml.name() == u"p") {
            spans.clear();
        } else if (xml.isStartElement() && xml.name() == u"c" && !spans.empty()) {
            // Starting from a copy of the enclosing entry lets nested spans inherit whatever they
            // do not set themselves.
            Props p = spans.back();
            for (const auto &[k, v] : parseProps(xml.attributes().value(QLatin1String("props"))))
                p[k] = v;
            // Pushed even when the span sets nothing, because its end tag pops one entry.
            spans.push_back(p);
        } else if (xml.isEndElement() && xml.name() == u"c" && spans.size() > 1) {
            // The size check in the condition keeps the paragraph's own entry at the bottom until
            // the paragraph ends.
            spans.pop_back();
        } else if (xml.isStartElement() && xml.name() == u"br" && !spans.empty()) {
            // A line break becomes U+2028, the character SecondParagraph uses for it, and gets its
            // own entry in chars to keep the two in step.
            out.back().text += QChar(0x2028);
            out.back().chars.push_back(spans.back());
        } else if (xml.isCharacters() && !spans.empty()) {
            out.back().text += xml.text();
            out.back().chars.insert(out.back().chars.end(), xml.text().size(), spans.back());
        }
    }
    return out;
}

struct Word
{
    const char *text;
    // Names and values are spelled as AbiWord writes them, since they serve both as input to
    // formatFor and as the expected result.
    Props props; // what differs from the area's default
};

// "(none)": AbiWord sets no such property (automatic colour, no highlight).
const Props Defaults = {
    {QStringLiteral("font-family"), QStringLiteral("MS Sans Serif")},
    {QStringLiteral("font-size"), QStringLiteral("8pt")},
    {QStringLiteral("font-weight"), QStringLiteral("normal")},
    {QStringLiteral("font-style"), QStringLiteral("normal")},
    {QStringLiteral("text-decoration"), QStringLiteral("none")},
    {QStringLiteral("text-position"), QStringLiteral("normal")},
    {QStringLiteral("color"), QStringLiteral("(none)")},
    {QStringLiteral("bgcolor"), QStringLiteral("(none)")},
};

// Translates AbiWord properties into the Qt format that should produce them. Weight and style are
// not looked at beyond their name: listing them at all means bold and italic, so a Word must not
// list them with their default value. Colours lack the leading "#", which is added here, and a
// size loses its two-letter unit, so "14pt" becomes 14.
QTextCharFormat formatFor(const Props &props)
{
    QTextCharFormat f;
    for (const auto &[k, v] : props) {
        if (k == u"font-weight")
            f.setFontWeight(QFont::Bold);
        else if (k == u"font-style")
            f.setFontItalic(true);
        else if (k == u"text-decoration" && v == u"underline")
            f.setFontUnderline(true);
        else if (k == u"text-decoration" && v == u"line-through")
            f.setFontStrikeOut(true);
        else if (k == u"color")
            f.setForeground(QColor(u'#' + v));
        else if (k == u"bgcolor")
            f.setBackground(QColor(u'#' + v));
        else if (k == u"font-family")
            f.setFontFamilies({v});
        else if (k == u"font-size")
            f.setFontPointSize(QStringView(v).chopped(2).toDouble());
        else if (k == u"text-position")
            f.setVerticalAlignment(v == u"superscript" ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignSubScript);
    }
    return f;
}

// The first paragraph, word by word. Each text must not occur earlier in the joined paragraph,
// because characterFormatting looks for its first occurrence. The Symbol entry splits its literal
// before the "1", as a hex escape would otherwise swallow that digit.
const std::vector<Word> &words()
{
    static const std::vector<Word> w = {
        {"Обычный", {}},
        {"жирный", {{QStringLiteral("font-weight"), QStringLiteral("bold")}}},
        {"курсив", {{QStringLiteral("font-style"), QStringLiteral("italic")}}},
        {"подчёркнутый", {{QStringLiteral("text-decoration"), QStringLiteral("underline")}}},
        {"зачёркнутый", {{QStringLiteral("text-decoration"), QStringLiteral("line-through")}}},
        {"красный", {{QStringLiteral("color"), QStringLiteral("ff0000")}}},
        {"Courier", {{QStringLiteral("font-family"), QStringLiteral("Courier New")}, {QStringLiteral("font-size"), QStringLiteral("14pt")}}},
        // Letters and a Greek sign in the Symbol font, whose bytes mapping readers take as Greek.
        {"Ab\xe2\x88\x91\xce\xb1" "1", {{QStringLiteral("font-family"), QStringLiteral("Symbol")}}},
        {"выделенный", {{QStringLiteral("bgcolor"), QStringLiteral("ffff00")}}},
        {"верхний", {{QStringLiteral("text-position"), QStringLiteral("superscript")}}},
        {"нижний", {{QStringLiteral("text-position"), QStringLiteral("subscript")}}},
        {"всё", {{QStringLiteral("font-weight"), QStringLiteral("bold")}, {QStringLiteral("font-style"), QStringLiteral("italic")},
                  {QStringLiteral("color"), QStringLiteral("0000ff")}, {QStringLiteral("font-size"), QStringLiteral("20pt")}}},
        {"конец", {}},
    };
    return w;
}

// Covers what RTF has to escape or encode: tab, line break, braces, backslash, a no-break space,
// and characters inside and outside the basic plane.
const QString SecondParagraph = QStringLiteral("Latin\ttext\u2028😀 中文 {\\} \u00a0€é—ß «ё»");

// A long paragraph whose formatting changes every few words, so that its lines break in every
// kind of place: inside groups, after control words, between \u and text.
QString longWord(int i)
{
    // The pieces are picked to follow a control word badly: digits and a minus sign could be read
    // as its parameter, braces and a backslash as syntax.
    static const QString pieces[] = {QStringLiteral("слово"), QStringLiteral("word"), QStringLiteral("{x}"),
                                     QStringLiteral("a\\b"), QString::fromUtf8("😀"), QStringLiteral("12"),
                                     QStringLiteral("-3"), QStringLiteral("中文")};
    // Both indexes depend on i modulo 8, so there are eight different words. For example, i = 1
    // joins pieces 1 and 5 into "word12", and i = 6 gives "-3-3".
    return pieces[i % 8] + pieces[i * 5 % 8];
}

// Periods 3, 5 and 7 make the formats repeat every 105 words: word 0 has all three, word 1 none,
// word 15 bold and italic. Since 105 and 8 share no factor, each word of longWord meets each
// format within 840 words.
QTextCharFormat longWordFormat(int i)
{
    QTextCharFormat f;
    if (i % 3 == 0)
        f.setFontWeight(QFont::Bold);
    if (i % 5 == 0)
        f.setFontItalic(true);
    if (i % 7 == 0)
        f.setForeground(QColor(0, 0, 255));
    return f;
}

// Shared by the setup and both tests that rebuild the third paragraph. It exceeds 840, so every
// pairing of word and format occurs.
constexpr int LongWords = 2000;

} // namespace

// Holds the one conversion result that all test functions read. The temporary directory lives as
// long as the object and removes its files with it.
class tst_Interop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void text();
    void paragraphAlignment();
    void characterFormatting_data();
    void characterFormatting();
    void formattingAcrossLongLines();

private:
    std::vector<Paragraph> m_abw;
    QTemporaryDir m_dir;
};

// Builds, writes, converts and reads back the document. Qt Test runs this before the test
// functions, and a skip or failure here keeps them from running.
void tst_Interop::initTestCase()
{
    const QString abiword = QStandardPaths::findExecutable(QStringLiteral("abiword"));
    if (abiword.isEmpty())
        QSKIP("AbiWord is not installed (scripts/deps.sh test installs it): no independent reader to check our RTF with");
    QVERIFY(m_dir.isValid());

    QTextDocument doc;
    QTextCursor c(&doc);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    // Formats the block a new document already has. Inserting one instead would leave an empty
    // paragraph in front and shift the indexes the tests use.
    c.setBlockFormat(centred);
    bool first = true;
    for (const Word &w : words()) {
        // The space between words carries a plain format, so no word's formatting spreads into its
        // neighbour.
        if (!first)
            c.insertText(QStringLiteral(" "), QTextCharFormat());
        first = false;
        c.insertText(QString::fromUtf8(w.text), formatFor(w.props));
    }
    QTextBlockFormat right;
    // Without AlignAbsolute, Qt takes left and right relative to the text direction.
    right.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    c.insertBlock(right, QTextCharFormat());
    c.insertText(SecondParagraph);
    // Passing fresh formats stops the third paragraph from inheriting the right alignment.
    c.insertBlock(QTextBlockFormat(), QTextCharFormat());
    for (int i = 0; i < LongWords; ++i) {
        c.insertText(longWord(i), longWordFormat(i));
        // A tab follows words 0, 4, 8 and so on, a space the others. text() repeats this rule.
        c.insertText(i % 4 ? QStringLiteral(" ") : QStringLiteral("\t"), QTextCharFormat());
    }

    rtf::WriteOptions options;
    // Must agree with the family and size in Defaults, which is what unformatted words are
    // expected to show.
    options.defaultFont = QFont(QStringLiteral("MS Sans Serif"));
    options.defaultFont.setPointSize(8);
    const QString rtfPath = m_dir.filePath(QStringLiteral("ours.rtf"));
    const QString abwPath = m_dir.filePath(QStringLiteral("ours.abw"));
    QFile f(rtfPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(rtf::writeRtf(doc, options));
    // Closing flushes the data before the other process opens the file.
    f.close();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // AbiWord keeps its settings under the home folder; it gets one of its own.
    env.insert(QStringLiteral("HOME"), m_dir.path());
    p.setProcessEnvironment(env);
    p.start(abiword, {QStringLiteral("--to=abw"), QStringLiteral("-o"), abwPath, rtfPath});
    // Waits up to two minutes, and also fails if the program could not be started.
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 0);
    QFile abw(abwPath);
    QVERIFY2(abw.open(QIODevice::ReadOnly), "AbiWord wrote nothing");
    m_abw = readAbw(abw.readAll());
}

void tst_Interop::text()
{
    QStringList expected;
    for (const Word &w : words())
        expected << QString::fromUtf8(w.text);
    QCOMPARE(m_abw.size(), size_t(3));
    QCOMPARE(m_abw[0].text, expected.join(u' '));
    QCOMPARE(m_abw[1].text, SecondParagraph);
    QString third;
    // Every word is followed by its separator, the last one included, so the paragraph is expected
    // to end in a space (1999 % 4 is 3).
    for (int i = 0; i < LongWords; ++i)
        third += longWord(i) + (i % 4 ? u' ' : u'\t');
    QCOMPARE(m_abw[2].text, third);
}

void tst_Interop::paragraphAlignment()
{
    QCOMPARE(m_abw.size(), size_t(3));
    // The lookup adds an empty value when the property is missing, so that case fails the
    // comparison.
    QCOMPARE(m_abw[0].props[QStringLiteral("text-align")], QStringLiteral("center"));
    QCOMPARE(m_abw[1].props[QStringLiteral("text-align")], QStringLiteral("right"));
}

void tst_Interop::characterFormatting_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("expected");

    // Makes a row for each word and each property in Defaults, 13 times 8, so formatting that
    // leaks onto a word is caught as well as formatting that is lost. "Courier" expects its own
    // family and size and the default for the other six.
    for (const Word &w : words()) {
        Props expected = Defaults;
        for (const auto &[k, v] : w.props)
            expected[k] = v;
        for (const auto &[k, v] : expected)
            QTest::addRow("%s-%s", w.text, qPrintable(k)) << QString::fromUtf8(w.text) << k << v;
    }
}

void tst_Interop::characterFormatting()
{
    QFETCH(QString, word);
    QFETCH(QString, property);
    QFETCH(QString, expected);
    QVERIFY(!m_abw.empty());
    const Paragraph &p = m_abw[0];
    const qsizetype at = p.text.indexOf(word);
    QVERIFY(at >= 0);
    for (qsizetype i = at; i < at + word.size(); ++i) {
        const auto it = p.chars[size_t(i)].find(property);
        // A missing property reads as "(none)", which matches the colour defaults but fails where
        // a value such as "normal" is expected.
        const QString actual = it != p.chars[size_t(i)].end() ? it->second : QStringLiteral("(none)");
        QCOMPARE(actual, expected);
    }
}

void tst_Interop::formattingAcrossLongLines()
{
    QCOMPARE(m_abw.size(), size_t(3));
    const Paragraph &p = m_abw[2];
    qsizetype at = 0;
    for (int i = 0; i < LongWords; ++i) {
        const QString word = longWord(i);
        // Comparing the text first also guards the index into chars: if the paragraph is too
        // short, mid() returns less than the word and the test stops here.
        QCOMPARE(p.text.mid(at, word.size()), word);
        for (const qsizetype end = at + word.size(); at < end; ++at) {
            const Props &c = p.chars[size_t(at)];
            const auto value = [&](const char *key) {
                const auto it = c.find(QLatin1String(key));
                return it == c.end() ? QStringLiteral("(none)") : it->second;
            };
            // A nonzero remainder means the format was not set, the reverse of the tests in
            // longWordFormat.
            QCOMPARE(value("font-weight"), i % 3 ? QStringLiteral("normal") : QStringLiteral("bold"));
            QCOMPARE(value("font-style"), i % 5 ? QStringLiteral("normal") : QStringLiteral("italic"));
            QCOMPARE(value("color"), i % 7 ? QStringLiteral("(none)") : QStringLiteral("0000ff"));
        }
        // Steps over the separator, whose formatting is not checked.
        ++at;
    }
}

LISTRON_TEST_WIDGETS_MAIN(tst_Interop)
#include "tst_interop.moc"
