#include "common/testrun.h"
#include "rtf/document.h"

#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// What a character looks like in the editing area, given the area's defaults: an independent
// reading of the property conventions, so that a writer and reader that agree on a mistake
// still fail here.
QString effectiveChar(const QTextCharFormat &f, const rtf::WriteOptions &o)
{
    // Only the first family counts. With no family set the list is empty, and value(0) then gives
    // an empty string instead of failing.
    const QString ownFace = f.fontFamilies().toStringList().value(0);
    const QString face = ownFace.isEmpty() ? o.defaultFont.family() : ownFace;
    // hasProperty() is asked first because intProperty() returns 0 for an unset property, and 0 is
    // also a charset that the random documents set on purpose.
    const int charset = f.hasProperty(rtf::CharsetProperty) ? f.intProperty(rtf::CharsetProperty) : o.defaultCharset;
    // A pitch set on the run wins. Failing that, the default font's fixed pitch counts as 1 only
    // if the run also takes its face from the default; a run with its own face and no pitch is 0.
    const int pitch = f.hasProperty(rtf::PitchProperty) ? f.intProperty(rtf::PitchProperty)
                      : ownFace.isEmpty() && o.defaultFont.fixedPitch() ? 1
                                                                        : 0;
    const qreal size = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : o.defaultFont.pointSizeF();
    // Weights are reduced to bold or not, with DemiBold as the lowest that counts as bold. An
    // unset weight follows the default font, so under a bold default a run without any weight is
    // described as bold.
    const bool bold = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() >= QFont::DemiBold : o.defaultFont.bold();
    const bool italic = f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic() : o.defaultFont.italic();
    const int underline = f.hasProperty(QTextFormat::TextUnderlineStyle) ? int(f.underlineStyle())
                          : o.defaultFont.underline() ? int(QTextCharFormat::SingleUnderline)
                                                      : 0;
    const bool strike = f.hasProperty(QTextFormat::FontStrikeOut) ? f.fontStrikeOut() : o.defaultFont.strikeOut();
    // A run set explicitly to the default colour looks the same as one with no colour, so both
    // give the same name. "auto" stands only for a run without a colour when the default colour is
    // invalid too.
    const QString fg = f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color().name()
                       : o.defaultColor.isValid() ? o.defaultColor.name()
                                                  : QStringLiteral("auto");
    const QString bg = f.hasProperty(QTextFormat::BackgroundBrush) ? f.background().color().name() : QStringLiteral("none");
    // The calls of arg() with several strings fill several placeholders at once: bold and italic
    // go to %5 and %6, strike and the two colours to %8 to %10. An unformatted run under an Arial
    // 11 bold default with charset 204 and colour (0, 128, 0) gives "Arial/204/0 11pt bold ul0
    // #008000 on none va0".
    return QStringLiteral("%1/%2/%3 %4pt%5%6 ul%7%8 %9 on %10 va%11%12")
        .arg(face)
        .arg(charset)
        .arg(pitch)
        .arg(size)
        .arg(bold ? " bold" : "", italic ? " italic" : "")
        .arg(underline)
        .arg(strike ? " strike" : "", fg, bg)
        .arg(int(f.verticalAlignment()))
        .arg(f.boolProperty(rtf::HiddenProperty) ? " hidden" : "");
}

QString effectiveBlock(const QTextBlockFormat &f)
{
    const Qt::Alignment a = f.alignment();
    // The flags are tested one by one, so AlignAbsolute beside AlignRight makes no difference, and
    // whatever matches none of the three is "left".
    const char *align = a & Qt::AlignHCenter ? "center" : a & Qt::AlignJustify ? "justify" : a & Qt::AlignRight ? "right" : "left";
    // Lengths are compared as whole fifteenths, the step in which the random documents make them.
    // A margin of 100 / 15.0 = 6.667 comes back as 100, so small floating-point errors don't count
    // as differences.
    QString s = QStringLiteral("%1 li%2 ri%3 fi%4 sb%5 sa%6")
                    .arg(QLatin1String(align))
                    .arg(qRound(f.leftMargin() * 15))
                    .arg(qRound(f.rightMargin() * 15))
                    .arg(qRound(f.textIndent() * 15))
                    .arg(qRound(f.topMargin() * 15))
                    .arg(qRound(f.bottomMargin() * 15));
    switch (f.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        if (qRound(f.lineHeight() * 2.4) != 240)
            s += QStringLiteral(" line %1/240").arg(qRound(f.lineHeight() * 2.4));
        break;
    case QTextBlockFormat::MinimumHeight: s += QStringLiteral(" line >=%1").arg(qRound(f.lineHeight() * 15)); break;
    case QTextBlockFormat::FixedHeight: s += QStringLiteral(" line =%1").arg(qRound(f.lineHeight() * 15)); break;
    default: break;
    }
    // Only the positions of tabs are compared, not their types.
    for (const QTextOption::Tab &t : f.tabPositions())
        s += QStringLiteral(" tab%1").arg(qRound(t.position * 15));
    return s;
}

// One line per paragraph format and one per run of characters that look alike, however the
// document happens to split its fragments.
QStringList describe(const QTextDocument &doc, const rtf::WriteOptions &o)
{
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // Each paragraph gets this line even when it holds no text, so a lost or added empty
        // paragraph shows up. The format of the paragraph mark is part of it.
        out << QStringLiteral("¶ ") + effectiveBlock(b.blockFormat()) + QStringLiteral(" mark ")
                   + effectiveChar(b.charFormat(), o);
        QString runText, runFormat;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QString format = effectiveChar(it.fragment().charFormat(), o);
            // A run is put out only when the look changes, so fragments "ab" and "cd" that look
            // alike give one line ending in "abcd". The test for empty text keeps the first
            // fragment from putting out an empty run.
            if (format != runFormat && !runText.isEmpty()) {
                out << runFormat + QStringLiteral(" | ") + runText;
                runText.clear();
            }
            runFormat = format;
            runText += it.fragment().text();
        }
        // The last run has no following change of look to put it out.
        if (!runText.isEmpty())
            out << runFormat + QStringLiteral(" | ") + runText;
    }
    return out;
}

class RandomDocument
{
public:
    explicit RandomDocument(quint32 seed) : m_rng(seed) {}

    void fill(QTextDocument &doc)
    {
        QTextCursor c(&doc);
        const int paragraphs = pick(1, 8);
        for (int p = 0; p < paragraphs; ++p) {
            // Expects an empty document, which already has one block. The first paragraph formats
            // that block and the later ones insert theirs, so 3 paragraphs make 3 blocks.
            // insertBlock() also gives the new paragraph mark the cursor's current character
            // format, so marks vary as well.
            if (p)
                c.insertBlock(blockFormat());
            else
                c.setBlockFormat(blockFormat());
            // Zero runs leave the paragraph empty, which is a case worth having.
            const int runs = pick(0, 6);
            for (int r = 0; r < runs; ++r)
                c.insertText(text(), charFormat());
        }
    }

private:
    // bounded() excludes its upper end, hence the + 1: pick(0, 3) can return 3, and callers pass
    // the last index of an array, not its size.
    int pick(int lo, int hi) { return int(m_rng.bounded(lo, hi + 1)); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    QString text()
    {
        // Chosen to be awkward for RTF: braces and backslash are its syntax, a digit, minus sign
        // or space right after a control word could be taken as part of it, and the emoji and the
        // clef each take two UTF-16 units. Pieces are joined without separators, so these meet in
        // many orders.
        static const QString pieces[] = {
            QStringLiteral("Съешь"), QStringLiteral("ещё"), QStringLiteral("ЁЖЩЪЭЮЯ"), QStringLiteral("word"),
            QStringLiteral("Text"), QStringLiteral("中文字"), QStringLiteral("日本"), QString::fromUtf8("😀"),
            QString::fromUtf8("𝄞"), QStringLiteral("\t"), QStringLiteral("\u2028"), QStringLiteral("{"),
            QStringLiteral("}"), QStringLiteral("\\"), QStringLiteral(" "), QStringLiteral("  "),
            QStringLiteral("-1"), QStringLiteral("42"), QStringLiteral("\u00a0"), QStringLiteral("\u00ad"),
            QStringLiteral("€"), QStringLiteral("é"), QStringLiteral("ß"), QStringLiteral("\u2014"),
            QStringLiteral(";"), QStringLiteral("'"), QStringLiteral("?"), QStringLiteral("\ufffd"),
        };
        QString s;
        const int n = pick(1, 12);
        for (int i = 0; i < n; ++i)
            s += pieces[pick(0, int(std::size(pieces)) - 1)];
        return s;
    }

    // Draws from 0 to 0xffffff, and this overload of fromRgb() makes the colour opaque. That
    // matters because describe() names colours without their alpha.
    QColor color() { return QColor::fromRgb(m_rng.bounded(0x1000000u)); }

    QTextCharFormat charFormat()
    {
        static const QString faces[] = {QStringLiteral("Arial"), QStringLiteral("Times New Roman"),
                                        QStringLiteral("Courier New"), QStringLiteral("Шрифт Тест")};
        static const int charsets[] = {0, 1, 204, 238};
        static const QTextCharFormat::UnderlineStyle underlines[] = {
            QTextCharFormat::SingleUnderline, QTextCharFormat::DashUnderline, QTextCharFormat::DotLine,
            QTextCharFormat::WaveUnderline};
        QTextCharFormat f;
        if (chance(50)) {
            f.setFontFamilies({faces[pick(0, 3)]});
            f.setProperty(rtf::CharsetProperty, charsets[pick(0, 3)]);
            f.setProperty(rtf::PitchProperty, pick(0, 2));
        }
        if (chance(40))
            f.setFontPointSize(pick(8, 72) / 2.0);
        if (chance(30))
            f.setFontWeight(QFont::Bold);
        if (chance(30))
            f.setFontItalic(true);
        if (chance(20))
            f.setUnderlineStyle(underlines[pick(0, 3)]);
        if (chance(15))
            f.setFontStrikeOut(true);
        if (chance(40))
            f.setForeground(color());
        if (chance(20))
            f.setBackground(color());
        if (chance(15))
            f.setVerticalAlignment(chance(50) ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignSubScript);
        return f;
    }

    QTextBlockFormat blockFormat()
    {
        static const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight | Qt::AlignAbsolute,
                                               Qt::AlignJustify};
        QTextBlockFormat f;
        if (chance(50))
            f.setAlignment(aligns[pick(0, 3)]);
        if (chance(30))
            f.setLeftMargin(pick(1, 2880) / 15.0);
        if (chance(20))
            f.setRightMargin(pick(1, 2880) / 15.0);
        // Unlike the margins, the indent may be negative, which makes a hanging first line.
        if (chance(30))
            f.setTextIndent(pick(-720, 720) / 15.0);
        if (chance(20))
            f.setTopMargin(pick(1, 600) / 15.0);
        if (chance(20))
            f.setBottomMargin(pick(1, 600) / 15.0);
        // The -1 matches no case and leaves the line height unset.
        switch (chance(30) ? pick(0, 2) : -1) {
        // Gives 50 to 300 percent in steps that describe() turns back into whole numbers: 360
        // becomes 150 percent, and 150 * 2.4 is 360 again.
        case 0: f.setLineHeight(pick(120, 720) * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight); break;
        case 1: f.setLineHeight(pick(1, 900) / 15.0, QTextBlockFormat::MinimumHeight); break;
        case 2: f.setLineHeight(pick(1, 900) / 15.0, QTextBlockFormat::FixedHeight); break;
        default: break;
        }
        if (chance(20)) {
            QList<QTextOption::Tab> tabs;
            int at = 0;
            // Each draw is added to the last position, so tabs rise strictly and never coincide:
            // draws of 700 and 300 put them at 700 / 15 and 1000 / 15.
            for (int n = pick(1, 6); n > 0; --n)
                tabs.append(QTextOption::Tab((at += pick(1, 1440)) / 15.0, QTextOption::LeftTab));
            f.setTabPositions(tabs);
        }
        return f;
    }

    QRandomGenerator m_rng;
};

} // namespace

// Lets Qt Test keep the options in a data column; it has to stand outside any namespace.
Q_DECLARE_METATYPE(rtf::WriteOptions)

class tst_RoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void randomDocuments_data();
    void randomDocuments();
    void edges_data();
    void edges();
    void openedFiles_data();
    void openedFiles();
    void keptBinaryData();
    void corpusFiles_data();
    void corpusFiles();
};

void tst_RoundTrip::randomDocuments_data()
{
    QTest::addColumn<rtf::WriteOptions>("options");
    QTest::addColumn<quint32>("seed");

    // Each row is another set of defaults for the same kind of random document, since what an
    // unset property means depends on them.
    rtf::WriteOptions plain;
    plain.defaultFont = QFont(QStringLiteral("MS Sans Serif"));
    plain.defaultFont.setPointSize(8);
    QTest::newRow("area-default-font") << plain << 1u;

    rtf::WriteOptions russian;
    russian.defaultFont = QFont(QStringLiteral("Arial"));
    russian.defaultFont.setPointSize(11);
    russian.defaultFont.setBold(true);
    russian.defaultColor = QColor(0, 128, 0);
    russian.defaultCharset = 204;
    QTest::newRow("area-bold-green-russian") << russian << 2u;

    rtf::WriteOptions fixed;
    fixed.defaultFont = QFont(QStringLiteral("Courier New"));
    fixed.defaultFont.setPointSize(14);
    // This flag, not the name of the face, is what makes describe() give pitch 1 to runs that use
    // the default font.
    fixed.defaultFont.setFixedPitch(true);
    fixed.defaultFont.setItalic(true);
    fixed.defaultFont.setUnderline(true);
    fixed.defaultFont.setStrikeOut(true);
    QTest::newRow("area-fixed-italic-underlined-struck") << fixed << 3u;
}

void tst_RoundTrip::randomDocuments()
{
    QFETCH(rtf::WriteOptions, options);
    QFETCH(quint32, seed);

    for (int i = 0; i < 200; ++i) {
        QTextDocument original;
        // The rows' seeds can't overlap while there are fewer than 1000 documents in each: seed 1
        // uses 1000 to 1199, seed 2 uses 2000 to 2199.
        RandomDocument(seed * 1000 + i).fill(original);
        const QByteArray rtf = rtf::writeRtf(original, options);

        QTextDocument read;
        QVERIFY(rtf::readRtf(rtf, read).ok());
        const QStringList expected = describe(original, options);
        const QStringList actual = describe(read, options);
        // The RTF is printed only for a document that differs. The joined strings then show the
        // whole description, where comparing the lists would report just the first differing
        // element.
        if (actual != expected) {
            qWarning("document %d:\n%s", i, rtf.constData());
            QCOMPARE(actual.join(u'\n'), expected.join(u'\n'));
        }
    }
}

void tst_RoundTrip::edges_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("single-space-as-new-leaves-it") << QStringLiteral(" ");
    // A line feed ends a paragraph, so this text makes two blocks with the second empty, and the
    // next row makes three empty ones.
    QTest::newRow("empty-last-paragraph") << QStringLiteral("a\n");
    QTest::newRow("empty-paragraphs-only") << QStringLiteral("\n\n");
    QTest::newRow("spaces-around-paragraph-ends") << QStringLiteral(" a \n b ");
    QTest::newRow("long-paragraph-across-many-lines") << QStringLiteral("слово word ").repeated(500);
    // There is no space to break at, so a writer that limits its line length has to break inside
    // the word.
    QTest::newRow("long-word-across-many-lines") << QStringLiteral("x").repeated(2000);
    QTest::newRow("control-characters-and-nul") << QStringLiteral("a\u0001\u001f\u007fb") + QChar(0) + u'c';
}

void tst_RoundTrip::edges()
{
    QFETCH(QString, text);
    rtf::WriteOptions options;
    options.defaultFont = QFont(QStringLiteral("MS Sans Serif"));
    options.defaultFont.setPointSize(8);

    QTextDocument original;
    original.setPlainText(text);
    const QByteArray rtf = rtf::writeRtf(original, options);
    QTextDocument read;
    QVERIFY(rtf::readRtf(rtf, read).ok());
    // The block count is compared first, so that a lost or extra paragraph is reported plainly.
    // The expected values come from the document after setPlainText(), not from the string itself.
    QCOMPARE(read.blockCount(), original.blockCount());
    // toRawText() is used because toPlainText() would turn no-break spaces into ordinary ones and
    // hide that difference.
    QCOMPARE(read.toRawText(), original.toRawText());
    QCOMPARE(describe(read, options), describe(original, options));
}

// Small files that once came back otherwise after Open, Save and Open: each must keep its text and
// look, and a second save must write the same bytes.
void tst_RoundTrip::openedFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("font-entry-without-name-keeps-its-pitch")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fprq2\\fcharset204;}}\\f0 x}");
    QTest::newRow("font-name-with-control-characters")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst SYMBOL 65 \\\\f \"\tA\tB\"}{\\fldrslt}}}");
    QTest::newRow("footnote-mark-in-a-symbol-font") << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset2;}}\\f0\\chftn}");
    QTest::newRow("picture-with-a-group-the-file-leaves-open") << QByteArray("{\\rtf1 a\\pict{\\*\\picprop");
    // A line end that ends a word in a picture's group is kept as a space where the word would
    // otherwise take in what follows (a \bin count that swallows the picture's end).
    QTest::newRow("picture-group-word-ended-by-a-line-end-before-digits") << QByteArray("{\\rtf1 a{\\pict{\\bin\n4}}b}");
    QTest::newRow("picture-group-word-with-a-parameter-ended-by-a-line-end-before-digits")
        << QByteArray("{\\rtf1 a{\\pict{\\bin0\r\n4}}b}");
    // The saved picture's line may end after a word that its data follows undelimited
    // (\sl279f0f1): a letter after a parameter starts no word, so no space comes there on reading.
    QTest::newRow("picture-line-ended-by-the-writer-after-a-word-with-a-parameter")
        << QByteArray("{\\rtf\xb6\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\\pict\\pff0{\\fonttbl{\\f0\\fswiss\\fchar0\nD OF ODFHMingMedium\\1080\\sa200\\sl279f0f136675a5c00000ENstylesheeteOCUMEN}CUMEN}", 134);
    // \ansicpg42 named the document's code page the symbol one: the saved table's ASCII face
    // read back as Greek letters.
    QTest::newRow("symbol-code-page-named-the-documents") << QByteArray("{\\rtf\\ansicpg42l");
    // A U+FFFC in a level's text was counted in the length written before it but written as
    // nothing, so the ";" after it joined the marker once more each save.
    QTest::newRow("object-mark-in-the-older-numberings-text") << QByteArray("{\\rtf{\\pn{\\pntxta\\u-4}}");
    QTest::newRow("object-mark-in-a-list-levels-text")
        << QByteArray("{\\rtf1{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext\\'02\\u-4 x;}"
                      "{\\levelnumbers;}}\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"
                      "\\pard\\ls1 item\\par}");
    QTest::newRow("indent-at-the-parameter-clamp") << QByteArray("{\\rtf1\\pard\\ri-2147483648 x\\par}");
    QTest::newRow("kept-font-table-with-a-backslash-before-an-8-bit-byte")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\\xfe Arial;}}\\f0 x}");
    QTest::newRow("kept-font-table-with-a-broken-hex-escape")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Ar\\'\xfe\xfeial;}}\\f0 x}");
    QTest::newRow("kept-font-table-with-a-hex-escape-of-one-digit-before-an-8-bit-byte")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Ar\\'8\xffial;}}\\f0 x}");
    QTest::newRow("font-number-at-the-top-of-the-range")
        << QByteArray("{\\rtf1{\\fonttbl{\\f2147483647\\fswiss Arial;}{\\f2147483646 Courier New;}}\\f2147483647 x\\b y}");
    // Kept RTF that the file's end cuts short is closed where it stops, not by our own "}".
    QTest::newRow("kept-group-the-file-leaves-open") << QByteArray("{\\rtf1{\\info{\\title T}");
    QTest::newRow("optional-group-the-file-ends-in") << QByteArray("{\\rtf1 x{\\*");
    QTest::newRow("kept-group-ending-in-a-lone-backslash") << QByteArray("{\\rtf1 x{\\*\\foo a\\");
    // A starred group without a destination word names nothing any reader could take it for: it
    // is not kept, so that the first save does not write what the second leaves out.
    QTest::newRow("starred-group-of-a-backslash-before-an-8-bit-byte") << QByteArray("{\\rtf{\\*\\\xff");
    // Kept with a field around it, such a group stays one without a destination word: the word
    // after the backslash is not written as its destination.
    QTest::newRow("starred-group-of-a-backslash-before-an-8-bit-byte-in-a-kept-field")
        << QByteArray("{\\rtf\\field{\\*\\\xef\\y}}");
    QTest::newRow("starred-group-of-binary-data") << QByteArray("{\\rtf1 a{\\*\\bin2 }}x}b\\par}");
    // Kept text is in the code page the file's text was read in, which the saved file names.
    QTest::newRow("kept-font-name-in-a-code-page-no-converter-knows")
        << QByteArray("{\\rtf1\\ansicpg90{\\fonttbl{\\f0 \\'ff;}}\\f0 x}");
    QTest::newRow("kept-font-name-in-the-mac-character-set") << QByteArray("{\\rtf1\\mac{\\fonttbl{\\f0 \\'8e;}}\\f0 x}");
    QTest::newRow("list-item-the-file-ends-without-par")
        << QByteArray("{\\rtf1\\pard{\\*\\pn\\pnlvlbody\\pndec}\\fi-360\\li720 x}");
    // The file's font tables are kept as one, written after the fonts the text adds.
    QTest::newRow("font-table-ending-in-an-entry-without-its-name")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 x\\par\\fonttbl\\f}");
    QTest::newRow("font-table-ending-in-another-destination") << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}\\pn}\\f1 x}");
    QTest::newRow("font-number-given-again-after-the-text")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 x{\\fonttbl{\\f0 Courier New;}}\\par}");
    QTest::newRow("hex-escape-without-digits-before-binary-data-in-the-font-table")
        << QByteArray("{\\rtf1{\\fonttbl\\f0\\'\\bin1m7 A;}\\f0 x}");
    QTest::newRow("binary-data-in-the-font-table") << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}\\bin2 \x01\xe4}\\f1 x}");
    QTest::newRow("field-word-after-text-in-its-group") << QByteArray("{\\rtf1 a\\field}");
    QTest::newRow("field-with-text-outside-its-result") << QByteArray("{\\rtf1\\field{r}}");
    QTest::newRow("field-without-a-result-holding-a-kept-group")
        << QByteArray("{\\rtf1 a{\\field{\\*\\fldinst X}{\\*\\bkmkstart b}}}");
    // A field's own group that goes on after its instruction with a destination, a picture or
    // another field is read once: kept whole with the field, or as its symbol and what follows.
    QTest::newRow("field-without-a-result-then-a-kept-destination")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst X}\\datafield 00}x}");
    QTest::newRow("symbol-field-then-the-documents-information")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst SYMBOL 65}\\info{\\author a}}x}");
    QTest::newRow("symbol-field-then-a-sections-numbering")
        << QByteArray("{\\rtf1 a\\par{\\field{\\*\\fldinst SYMBOL 65}\\pnseclvl1\\pnucrm}x}");
    QTest::newRow("symbol-field-with-an-empty-result-then-a-kept-destination")
        << QByteArray("{\\rtf1 a{\\field{\\*\\fldinst SYMBOL 65}{\\fldrslt}\\datafield 00}x}");
    QTest::newRow("field-without-a-result-then-a-picture")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst X}\\pict\\pngblip 89504e47}x}");
    QTest::newRow("symbol-field-then-another-field")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst SYMBOL 65}\\field{\\*\\fldinst X}}x}");
    QTest::newRow("hidden-symbol-fields-in-one-group")
        << QByteArray("{\\rtf1 y\\v{\\field{\\*\\fldinst SYMBOL 66}\\field{\\*\\fldinst SYMBOL 65}}x}");
    QTest::newRow("hidden-field-then-a-symbol-field-in-its-group")
        << QByteArray("{\\rtf1 y\\v{\\field{\\*\\fldinst X}\\field{\\*\\fldinst SYMBOL 65}}x}");
    // A hidden symbol field is kept, not shown, wherever it stands: before any text, too. One whose
    // group held text before its instruction, which is kept as hidden text already, is kept
    // without that text.
    QTest::newRow("hidden-symbol-field-of-a-tab-before-any-text") << QByteArray("{\\rtf\\v{\\field\\fldinst SYMBOL9}");
    QTest::newRow("hidden-symbol-field-without-a-number-after-text-in-its-group")
        << QByteArray("{\\rtf\\v{\\field*\\fldinst SYMBOL}");
    QTest::newRow("hidden-symbol-field-after-shown-and-hidden-text-in-its-group")
        << QByteArray("{\\rtf1 a{\\v{\\field\\fldlock b\\v0 c\\v\\fldinst SYMBOL 65}}x}");
    QTest::newRow("hidden-symbol-field-with-text-and-a-paragraph-end-after-its-instruction")
        << QByteArray("{\\rtf1 a{\\v{\\field{\\*\\fldinst SYMBOL 65}b\\par c}}x}");
    // A marker in a field's group waits for its paragraph's text, which shows it: the field is
    // not kept with the marker in it as well.
    QTest::newRow("field-without-a-result-holding-a-paragraphs-marker")
        << QByteArray("{\\rtf{\\field\\pntext\\'B7\\tab}g");
    QTest::newRow("field-word-after-text-then-a-paragraphs-marker") << QByteArray("{\\rtf\x01\\field\\pntext'}");
    QTest::newRow("field-with-a-result-of-only-a-paragraphs-marker")
        << QByteArray("{\\rtf1 a{\\field{\\*\\fldinst X}{\\fldrslt{\\listtext x}}}b}");
    QTest::newRow("hidden-symbol-field-holding-a-paragraphs-marker")
        << QByteArray("{\\rtf1 a\\v{\\field{\\*\\fldinst SYMBOL 65}{\\listtext x}}\\v0 b}");
    QTest::newRow("field-without-a-result-holding-a-marker-the-file-ends-after")
        << QByteArray("{\\rtf1 a{\\field{\\*\\fldinst X}{\\listtext x}}}");
    // A field without a result kept in hidden text stays hidden: a NUL in it, which hidden text
    // drops, is no text when read again.
    QTest::newRow("hidden-field-word-holding-only-a-nul") << QByteArray("{\\rtf\\v\\field\0}", 15);
    QTest::newRow("hidden-field-group-holding-only-a-nul") << QByteArray("{\\rtf1 a\\v{\\field\0}x}", 21);
    // What was kept on its own before a destination's word in the same group is not kept again.
    QTest::newRow("destination-after-a-document-word-in-the-documents-group")
        << QByteArray("{\\rtf1\\viewkind4\\stylesheet{\\s0 Normal;}}");
    QTest::newRow("destination-after-a-font-table-in-its-group")
        << QByteArray("{\\rtf1{{\\fonttbl{\\f1 Arial;}}\\footnote}\\f1 x}");
    QTest::newRow("destination-after-a-kept-group-in-its-group")
        << QByteArray("{\\rtf1{\\viewkind4{\\*\\bkmkstart b}\\stylesheet{\\s0 Normal;}}x}");
    // Hidden text that keeps nothing (control characters) is text of its group all the same: the
    // group is not kept whole with it, which would read it as shown.
    QTest::newRow("destination-after-hidden-control-characters-in-its-group")
        << QByteArray("{\\rtf\\v{\x01\\stylesheet");
    QTest::newRow("bookmark-after-a-hidden-nul-in-its-group") << QByteArray("{\\rtf1 a\\v{\0\\*\\bkmkstart b}\\v0 c}", 33);
    // A paragraph's marker in a group waits for the paragraph's text, which shows it: the group is
    // not kept whole with the marker in it as well.
    QTest::newRow("destination-after-a-paragraphs-marker-in-its-group") << QByteArray("{\\rtf1 A{{\\pntext x}\\bkmkstart b}B}");
    QTest::newRow("note-after-a-paragraphs-marker-in-its-group") << QByteArray("{\\rtf1 A{{\\listtext x}\\footnote y}B\\par}");
    QTest::newRow("font-name-starting-with-a-minus-right-after-its-word") << QByteArray("{\\rtf1{\\fonttbl{\\f-W;}}\\f0 x}");
    QTest::newRow("font-table-inside-the-font-table")
        << QByteArray("{\\rtf1{\\fonttbl{\\upr{\\fonttbl{\\f1 B;}}}{\\f0 A;}}\\f0 x}");
    QTest::newRow("unicode-half-word-outside-upr") << QByteArray("{\\rtf1{\\fonttbl{\\f0\\ud{\\*\\bkmkstart b}A;}}\\f0 x}");
    // The document's own words after its text come before it in the saved file.
    QTest::newRow("note-numbering-after-a-numbered-mark") << QByteArray("{\\rtf1\\chftn a\\ftnstart5\\chftn}");
    // A note numbering word outside the text, which is not written back, numbers nothing.
    QTest::newRow("note-numbering-in-a-field-instruction") << QByteArray("{\\rtf\\field{\\fldinst\\ftnstart4}\\chftn");
    QTest::newRow("note-numbering-format-in-a-field-instruction") << QByteArray("{\\rtf1\\field{\\fldinst\\ftnnruc}\\chftn}");
    QTest::newRow("note-numbering-in-a-paragraphs-marker") << QByteArray("{\\rtf1{\\pntext\\ftnstart4 x}\\chftn\\par}");
    QTest::newRow("note-numbering-in-the-colour-table") << QByteArray("{\\rtf1{\\colortbl\\ftnstart4;}\\chftn}");
    QTest::newRow("note-numbering-in-the-ansi-half-of-upr") << QByteArray("{\\rtf1{\\upr{\\ftnstart4 x}{\\*\\ud y}}\\chftn}");
    // What follows the document's group is not read, not even to tell a mark's note an endnote.
    QTest::newRow("note-after-the-documents-group") << QByteArray("{\\rtf\\chftn}\\footnote\\ftnalt");
    QTest::newRow("code-page-named-after-text-read-in-another")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 \\'9c;}}\\ansicpg1252\\f0 x}");
    // A paragraph's or cell's end in a group before its destination word is the document's.
    QTest::newRow("destination-after-a-paragraph-end-in-its-group") << QByteArray("{\\rtf1 a{\\par\\*\\bkmkstart b}x}");
    QTest::newRow("destination-after-a-cell-end-in-its-group") << QByteArray("{\\rtf1 a{\\cell\\*\\bkmkstart b}x}");
    QTest::newRow("field-whose-result-is-a-paragraph-end")
        << QByteArray("{\\rtf1 a{\\field{\\*\\fldinst X}{\\fldrslt\\par}}b}");
    QTest::newRow("hidden-text-of-control-characters-only") << QByteArray("{\\rtf1 a\\par\\v \x01}");
    QTest::newRow("font-table-the-file-ends-in") << QByteArray("{\\rtf1\\fonttbl{\\f1 MS Sans Serif}");
    QTest::newRow("kept-binary-data-longer-than-any-count")
        << QByteArray("{\\rtf1{\\*\\foo\\bin99999999999999999999}\\}");
    QTest::newRow("default-font-given-again-after-the-first") << QByteArray("{\\rtf1{\\fonttbl{\\f0 A;}{\\f1 B\\deff1;}}\\deff0 x}");
    // A number the table gives twice is its first entry's: a font of a later entry is written
    // with a number of its own.
    QTest::newRow("font-number-given-twice-then-its-second-font-again")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 A;}{\\f0\\fcharset162\\fprq2 B;}{\\f1\\fcharset162\\fprq2 B;}}\\f1 x\\par}");
    QTest::newRow("symbol-field-naming-the-second-font-of-a-number")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0;}{\\f0\\fcharset2\\fprq2 Symbol;}}{\\field{\\*\\fldinst SYMBOL 97 \\\\f \"Symbol\"}}}");
    QTest::newRow("symbol-field-in-a-symbol-font")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset2 d;}{\\f1 Arial;}}\\f1 a\\f0{\\field\\fldinst SYMBOL 7}}");
    // List levels are read in the default font unless they name one.
    QTest::newRow("bullet-without-its-font-and-a-symbol-font-0")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset2;}}{\\pn\\pnlvlblt{\\pntxtb\\'b7}}x}");
    // Each of the file's tables is read from its own start: what one leaves behind does not take
    // in the next.
    QTest::newRow("font-table-after-one-ending-in-another-destination")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}\\pn}{\\fonttbl{\\f1 Courier New;}}\\f1 x}");
    QTest::newRow("font-table-after-one-ending-in-an-entry-without-its-semicolon")
        << QByteArray("{\\rtf1{\\fonttbl\\f0 Arial}{\\fonttbl Junk{\\f1 B;}}\\f0 x}");
    // Text of a file naming no default font was read in the area's font, not in its font 0.
    QTest::newRow("hidden-text-without-a-default-font-and-a-symbol-font-0")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Symbol;}}a{\\v CHe}b}");
    // A Shift-JIS name written as raw bytes, whose characters end in a backslash and a "}".
    QTest::newRow("kept-font-name-of-double-byte-characters-ending-in-a-backslash-and-a-brace")
        << QByteArray("{\\rtf1\\ansicpg932{\\fonttbl{\\f0\\fcharset128 \x95\x5c\x83\x7d;}{\\f1\\fcharset128 \x95\x5c\\f2 A;}}\\f0 x\\f1 y\\f2 z}");
    // A paragraph word in the font table starts no body: the kept group before it stays the document's.
    QTest::newRow("kept-group-before-a-font-table-with-a-paragraph-word")
        << QByteArray("{\\rtf1{\\*\\panose 02}{\\fonttbl{\\f0\\pard Arial;}}\\f0 x}");
    // Hidden text in a symbol font is kept as its shown text is written: a letter that came as \u
    // stays that letter, not the font's symbol of the same byte.
    QTest::newRow("hidden-unicode-letter-in-a-symbol-font")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Symbol;}{\\f2\\fcharset2 Wingdings;}}\\f1 a\\v\\u65?1\\f2\\u66?2\\v0 b}");
    QTest::newRow("hidden-unicode-letter-in-a-bare-symbol-entry-of-the-font-table")
        << QByteArray("{\\rtf\\f{\\fonttbl\\f Symbol}\\v\\u65");
    // Hidden text kept in the default font before the table makes that a symbol font was read in
    // none of the file's fonts: it stays the letters it was read as.
    QTest::newRow("hidden-text-in-a-default-font-the-table-names-a-symbol-font-later")
        << QByteArray("{\\rtf1\\deff2\\v n\\v0 m{\\fonttbl{\\f2\\fcharset2 X;}}}");
    QTest::newRow("hidden-text-in-a-default-font-a-second-table-names-a-symbol-font")
        << QByteArray("{\\rtf\\deff5{\\fonttbl{\\f1 A;}}\\v\\f5 n{\\fonttbl{\\f5\\fcharset2 X;}}}");
    QTest::newRow("hidden-text-before-a-font-table-word-ending-in-a-symbol-entry")
        << QByteArray("{\\rtf\\deff2\\v\nn\\fonttbl\\f2\\fcharset2");
    QTest::newRow("hidden-text-in-a-font-the-table-names-later")
        << QByteArray("{\\rtf1\\v\\f1 5\\v0 x{\\fonttbl{\\f1\\fcharset2 W;}}}");
    QTest::newRow("font-table-read-with-two-fallback-bytes-a-character")
        << QByteArray("{\\rtf1\\uc2{\\fonttbl{\\f0 A\\u1041\\'c1\\'c1B;}}\\f0 x}");
    QTest::newRow("kept-group-in-the-font-table-with-a-double-byte-brace")
        << QByteArray("{\\rtf1\\ansicpg932{\\fonttbl{\\f0 A;}{\\*\\x \x83\x7b}{\\f1 B;}}\\f1 x}");
    // A double-byte character whose second byte is a brace, in a picture the font table holds, is
    // kept with the table's bytes as the reader paired it: the brace opens no group read again.
    QTest::newRow("kept-font-table-picture-with-a-double-byte-brace")
        << QByteArray("{\\rtf1\\ansicpg932{\\fonttbl{\\pict\x8a{}\\f48 B;}\\f48 x}");
    QTest::newRow("kept-font-table-picture-group-with-a-double-byte-brace")
        << QByteArray("{\\rtf1\\ansicpg932{\\fonttbl{\\pict{\x8a{}}\\f47 F;}\\f47 x}");
    QTest::newRow("kept-group-ending-in-a-double-byte-character-whose-second-byte-is-a-brace")
        << QByteArray("{\\rtf1\\ansicpg950{\\*\xea}y}");
    QTest::newRow("kept-destination-ending-in-a-double-byte-character-whose-second-byte-is-a-brace")
        << QByteArray("{\\rtf1\\ansicpg950{\\*\\x \xea}y}");
    // A picture in a font entry is kept with the table: a double-byte character in it whose
    // second byte is a brace stays one character, so the entry's groups and name stay as read.
    QTest::newRow("picture-in-a-font-entry-with-a-double-byte-brace")
        << QByteArray("{\\rtf1\\ansicpg932{\\fonttbl{\\pict\x8a{}\\f48B}\\f48\\}");
    QTest::newRow("picture-in-a-font-entry-with-a-double-byte-brace-in-a-group-of-its-own")
        << QByteArray("{\\rtf\\ansicpg932{\\fonttbl{\\pict{\x8a{}}\\f47f}\\f47\xe4");
    QTest::newRow("picture-in-a-font-table-with-a-double-byte-brace-before-an-entry")
        << QByteArray("{\\rtf\\ansicpg932f{\\fonttbl{\\pict\x8a{}{\\f31506 0}}\\f31506i");
    // A colour table again after the text changes none of the colours hidden text was kept with.
    QTest::newRow("colour-table-again-after-hidden-coloured-text")
        << QByteArray("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\\cf2\\v h\\v0 x{\\colortbl;}}");
    // The saved rows start where the leftmost did, so that no edge moves, nor one at the largest
    // edge past it.
    QTest::newRow("rows-with-other-left-edges-and-an-edge-at-the-largest")
        << QByteArray("{\\rtf1\\intbl\\row\\cellx8647777 a\\trleft-1}");
    QTest::newRow("colour-table-in-a-field")
        << QByteArray("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1 a{\\field{\\*\\fldinst X}{\\colortbl;}}b\\par}");
    QTest::newRow("font-table-in-a-field") << QByteArray("{\\rtf1 a{\\field\\fonttbl \x01}}");
    QTest::newRow("font-table-in-a-field-instruction")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 A;}}{\\field{\\*\\fldinst SYMBOL 109 \\\\f \"Symbol{\\fonttbl{\\f0 Symbol;}}\"}}}");
    // Outside tables a paragraph's mark is shown, however hidden the text is where it ends.
    QTest::newRow("hidden-mark-at-a-section-end") << QByteArray("{\\rtf.\\v\\sect");
    // The section end ends the paragraph the page break comes before, which keeps it.
    QTest::newRow("page-break-before-a-paragraph-a-section-end-ends") << QByteArray("{\\rtf\\page\xff\\par\\sect\xff");
    QTest::newRow("hidden-mark-at-a-page-break") << QByteArray("{\\rtf1 a\\v\\page b}");
    QTest::newRow("hidden-mark-in-a-text-box")
        << QByteArray("{\\rtf1{\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt a\\v\\par b}}}}");
    QTest::newRow("hidden-text-ending-a-text-box")
        << QByteArray("{\\rtf1{\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt a\\v c}}}}");
    // A row is defined in the text, not in a field's instruction; a field without a result in
    // which a row's definition took effect is not kept to define the row again where it is saved.
    QTest::newRow("row-definition-in-a-field-without-a-result") << QByteArray("{\\rtf\\intbl\\cellx5978\\row  {\\field{\\trowd}}");
    QTest::newRow("row-definition-in-a-field-instruction")
        << QByteArray("{\\rtf1\\trowd\\cellx1000\\intbl a\\cell\\row\\intbl b{\\field{\\*\\fldinst {X\\trowd\\cellx300}}}\\cell\\row}");
    // Nor is a group kept whole whose row definition took effect before its destination word: only
    // the destination is kept.
    QTest::newRow("row-definition-before-a-skipped-destination-in-its-group")
        << QByteArray("{\\rtf1 a{\\cellx1000\\author 0}x\\par}");
    QTest::newRow("row-definition-before-a-panose-destination-in-its-group") << QByteArray("{\\rtf;{\\cellx\\panose}0");
    QTest::newRow("row-definition-before-a-field-in-its-group")
        << QByteArray("{\\rtf1 a{\\cellx2000\\field{\\*\\fldinst X}}x\\par}");
    // Cells a row does not define are given edges that read back as they were, up to the largest
    // edge read.
    QTest::newRow("cell-past-the-largest-edge") << QByteArray("{\\rtf1\\cellx4326407\\cell x\\cell}");
    QTest::newRow("undefined-cells-near-the-largest-edge")
        << QByteArray("{\\rtf1\\trowd\\cellx4194000\\cell x\\cell y\\cell\\row}");
    // Hidden text at the start of a paragraph that goes on in the field of the one before is
    // kept inside that field, where the saved file has it, not in a copy of the field of its own.
    QTest::newRow("hidden-text-after-a-paragraph-end-in-a-field")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst X}{\\fldrslt a\\par{\\v h}b}}}");
    QTest::newRow("hidden-text-after-a-paragraph-end-before-a-nested-field")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst X}{\\fldrslt a\\par{\\v h}{\\field{\\*\\fldinst Y}{\\fldrslt c}}}}}");
    // Hidden text after a picture or a note's mark in a field's result is in that field already.
    QTest::newRow("hidden-text-after-a-picture-in-a-fields-result")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst X}{\\fldrslt{\\pict\\pngblip 00}{\\v e}}}\\par}");
    QTest::newRow("hidden-text-after-a-note-mark-in-a-fields-result")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst X}{\\fldrslt\\chftn{\\v e}}}\\par}");
    // Hidden text in the default font of a file without a font table is saved in the default
    // font of the saved file, which has another number.
    QTest::newRow("hidden-text-in-the-default-font-without-a-font-table") << QByteArray("{\\rtf1\\deff4 x{\\v\\f4 d}}");
    // Runs in a field's result that are written alike are one run, as they read back.
    QTest::newRow("fields-result-run-in-a-nameless-font-after-one-in-the-default-font")
        << QByteArray("{\\rtf1{\\fonttbl{\\f1}}{\\field{\\*\\fldinst X}{\\fldrslt o\\f1 x}}}");
    QTest::newRow("fields-result-paragraph-end-before-a-run-in-a-nameless-font")
        << QByteArray("{\\rtf{\\fonttbl\\f1}\\field{\\fldrslt\n \\\n\\f1t");
    // A U+FFFC of the file's text is nothing: a group kept after it at a paragraph's start
    // stands at that start, not on the mark before.
    QTest::newRow("kept-group-after-an-object-character-at-a-paragraphs-start")
        << QByteArray("{\\rtf1 a\\par\\u-4{\\*\\n y} z\\par}");
    // A picture is a field's result as text is: the field is not kept again beside it.
    QTest::newRow("picture-as-a-fields-result") << QByteArray("{\\rtf1{\\field{\\fldrslt{\\pict}}}}");
    QTest::newRow("picture-as-a-fields-result-the-file-leaves-open") << QByteArray("{\\rtf\\field{\\fldrslt\\pict");
    QTest::newRow("picture-group-with-a-backslash-before-a-line-end") << QByteArray("{\\rtf1{\\pict{\\\n}}f}");
    // A list or override table after the text defines no number a paragraph already has again:
    // the items of one \ls are of one list, as they are saved.
    QTest::newRow("list-table-after-the-text-defining-a-used-list-again")
        << QByteArray("{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}\\listid1}}"
                      "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\pard\\ls1 a\\par"
                      "{\\*\\listtable{\\list{\\listlevel\\levelnfc4{\\leveltext\\'02\\'00);}}\\listid1}}\\pard\\ls1 b\\par}");
    QTest::newRow("override-table-after-the-text-giving-a-used-number-another-list")
        << QByteArray("{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}\\listid1}"
                      "{\\list{\\listlevel\\levelnfc2{\\leveltext\\'02\\'00.;}}\\listid2}}"
                      "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\pard\\ls1 a\\par"
                      "{\\*\\listoverridetable{\\listoverride\\listid2\\ls1}}\\pard\\ls1 b\\par}");
    // A list's entry outside the list table, here in a field kept as it stands, gives the
    // override read last no other list: the item saved after it keeps its marker as a marker.
    QTest::newRow("list-entry-outside-the-list-table-in-a-kept-field")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst X}{\\list{\\listid}}\\pn}c}");
    // A list table read in a field gives lists and \ls numbers that the saved file numbers its own
    // way: the field is not kept whole with the table in it, which read again would give the saved
    // items other lists (a marker came back as text, a bullet as a number).
    QTest::newRow("list-table-entry-with-only-a-number-in-a-field-before-older-numbering")
        << QByteArray("{\\rtf{\\field{\\listtable{\\list\\ls1}}}{x\\pn}");
    QTest::newRow("list-table-in-a-field-before-older-numbering")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst X}{\\*\\listtable{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\'95;}}"
                      "\\listid1}}}\\pard{\\pn\\pndec}a\\par}");
    QTest::newRow("override-table-in-a-field-before-the-list-table")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst X}{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}}"
                      "{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}\\listid7}}\\pard\\ls1 a\\par}");
    // The marker of an item whose paragraph starts with a hidden mark, which is saved in a group
    // of its own after the marker, is the item's.
    QTest::newRow("older-numbering-after-a-hidden-paragraph-mark") << QByteArray("{\\rtf1\\v\\par\\v0{\\pn\\pnlvlbody\\pndec}x\\par}");
    QTest::newRow("older-numbering-after-a-hidden-paragraph-mark-the-file-ends-in") << QByteArray("{\\rtf\\v\\par{\\pn}");
    // A marker shown as text is in the font before its group: a symbol font's code read after a
    // \plain inside it is that font's character, as it reads back.
    QTest::newRow("list-text-of-a-symbol-code-read-outside-the-symbol-font-it-is-shown-in")
        << QByteArray("{\\rtf1{\\fonttbl{\\f3 Symbol;}}\\f3{\\listtext\\plain\\u61623\\tab}R}");
    QTest::newRow("older-numbering-text-of-a-character-that-places-a-number") << QByteArray("{\\rtf{\\pn{\\pntxta\\'02}}");
    // Text after a text box's text, still in the shape's group, numbers its kept groups on from
    // the box's: two equal groups after two characters stay two, each after its own character.
    QTest::newRow("equal-kept-groups-after-text-in-a-shapes-group-after-its-text-box")
        << QByteArray("{\\rtf1{\\shp{\\*\\shpinst{\\shptxt a}}e{\\*\\foo}!}{\\*\\foo}}");
    // A stray \shp word in a shape's \shpinst group makes that group no body text: a note's
    // word after it is the shape's, not a group kept in the text that names a \shpinst.
    QTest::newRow("shape-word-in-a-shapes-instance-group-before-a-note")
        << QByteArray("{\\rtf1 a{\\shp{\\*\\shpinst\\shp\\footnote x}}b}");
}

void tst_RoundTrip::openedFiles()
{
    QFETCH(QByteArray, file);
    rtf::WriteOptions options;
    options.defaultFont = QFont(QStringLiteral("MS Sans Serif"));
    options.defaultFont.setPointSize(8);

    QTextDocument opened;
    QVERIFY(rtf::readDocument(file, opened).ok());
    const QByteArray saved = rtf::writeRtf(opened, options);
    // The cast is needed where char is signed: bytes from 0x80 up would be negative there and
    // never pass the comparison.
    QVERIFY2(std::none_of(saved.begin(), saved.end(), [](char c) { return uchar(c) >= 0x80; }), saved.constData());
    QTextDocument reopened;
    QVERIFY(rtf::readRtf(saved, reopened).ok());
    // The yardstick is the document as first opened, not the bytes of the file, so what that first
    // read drops is not noticed here.
    QCOMPARE(reopened.toRawText(), opened.toRawText());
    QCOMPARE(describe(reopened, options).join(u'\n'), describe(opened, options).join(u'\n'));
    QCOMPARE(rtf::writeRtf(reopened, options), saved);
}

// \bin data kept from a file is 8-bit: in a picture it is written as the same bytes in hex, and
// elsewhere, where readers skip it, it is left out.
void tst_RoundTrip::keptBinaryData()
{
    rtf::WriteOptions options;
    QTextDocument doc;
    QVERIFY(rtf::readRtf(QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}\\bin2 \x01\xe4}{\\header{\\pict\\wmetafile8\\bin3 "
                                    "\x01{\xfe}\\par x}"),
                         doc)
                .ok());
    const QByteArray saved = rtf::writeRtf(doc, options);
    QVERIFY2(saved.contains("{\\pict\\wmetafile8 017bfe}"), saved.constData());
    QVERIFY2(!saved.contains("\\bin") && !saved.contains("01e4"), saved.constData());
    QTextDocument reopened;
    QVERIFY(rtf::readRtf(saved, reopened).ok());
    QCOMPARE(rtf::writeRtf(reopened, options), saved);
}

// Whatever a real file leaves in the document is written as 7-bit lines of at most 255 characters,
// opening what was saved changes nothing, and saving it again writes the same bytes.
void tst_RoundTrip::corpusFiles_data()
{
    QTest::addColumn<rtf::WriteOptions>("options");
    rtf::WriteOptions program;
    program.defaultFont = QFont(QStringLiteral("MS Sans Serif"));
    program.defaultFont.setPointSize(8);
    QTest::newRow("area-font-the-programs") << program;
    // A face most of the files use themselves, so that their text and the area's font meet.
    rtf::WriteOptions times;
    times.defaultFont = QFont(QStringLiteral("Times New Roman"));
    times.defaultFont.setPointSize(12);
    times.defaultCharset = 204;
    QTest::newRow("area-font-the-files-own") << times;
}

void tst_RoundTrip::corpusFiles()
{
    QFETCH(rtf::WriteOptions, options);
    // The macro must expand to a string literal, since it is joined with "/corpus" at compile
    // time.
    const QString corpus = QStringLiteral(LISTRON_SHARED_DIR "/corpus");
    if (!QFile::exists(corpus))
        QSKIP("no corpus beside the repository (../shared/corpus)");

    int files = 0;
    // Differences are gathered over all files and reported together at the end, so one bad file
    // doesn't hide the others.
    QStringList failures;
    QDirIterator it(corpus, {QStringLiteral("*.rtf"), QStringLiteral("*.RTF")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QTextDocument original;
        // The result of the read is not checked; the round trip is judged from whatever the
        // document holds afterwards.
        rtf::readDocument(f.readAll(), original);
        const QByteArray rtf = rtf::writeRtf(original, options);
        qsizetype longest = 0;
        // A carriage return before the line feed is not counted, so a line of 255 characters
        // passes with either kind of line end.
        for (const QByteArray &l : rtf.split('\n'))
            longest = qMax(longest, l.size() - (l.endsWith('\r') ? 1 : 0));
        if (longest > 255 || std::any_of(rtf.begin(), rtf.end(), [](char c) { return uchar(c) >= 0x80; }))
            failures << QStringLiteral("%1: not ASCII, or a line of %2 characters").arg(f.fileName()).arg(longest);
        QTextDocument read;
        // Unlike the differences gathered around it, a failed read of the saved bytes ends the
        // test at once.
        QVERIFY(rtf::readRtf(rtf, read).ok());
        ++files;
        // Saving what we saved writes the very same bytes.
        const QByteArray again = rtf::writeRtf(read, options);
        if (again != rtf) {
            qsizetype at = 0;
            // Stops at the first differing byte or, if one save is the beginning of the other, at
            // the end of the shorter.
            while (at < qMin(again.size(), rtf.size()) && again[at] == rtf[at])
                ++at;
            failures << QStringLiteral("%1: a second save differs at byte %2\n  was: %3\n  now: %4")
                            .arg(QDir(corpus).relativeFilePath(f.fileName()))
                            .arg(at)
                            .arg(QString::fromLatin1(rtf.mid(qMax<qsizetype>(0, at - 40), 120)),
                                 QString::fromLatin1(again.mid(qMax<qsizetype>(0, at - 40), 120)));
        }
        const QStringList expected = describe(original, options);
        const QStringList actual = describe(read, options);
        if (actual != expected) {
            qsizetype line = 0;
            while (line < qMin(actual.size(), expected.size()) && actual[line] == expected[line])
                ++line;
            // When one description is shorter, the line may lie past its end; value() then gives
            // an empty string where an index would be out of range.
            failures << QStringLiteral("%1\n  was: %2\n  now: %3")
                            .arg(QDir(corpus).relativeFilePath(f.fileName()), expected.value(line).left(300),
                                 actual.value(line).left(300));
        }
    }
    // A corpus folder without readable files fails, so a pass means that at least one file made
    // the trip.
    QVERIFY(files > 0);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
}

// The test class is declared in a .cpp file, so the moc output has to be included after it, as the
// last line does.
LISTRON_TEST_WIDGETS_MAIN(tst_RoundTrip)
#include "tst_roundtrip.moc"
