#include "common/files.h"
#include "common/testrun.h"
#include "rtf/builder.h"
#include "rtf/document.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <random>

namespace {

// The document's text with each block followed by "\n", as the text command prints it.
QString blocksText(const QTextDocument &doc)
{
    return testing::blockTexts(doc).join(u'\n') + u'\n';
}

QString readText(const QByteArray &rtf)
{
    QTextDocument doc;
    const rtf::Status s = rtf::readRtf(rtf, doc);
    if (!s.ok())
        return QStringLiteral("<failed: %1>").arg(s.error);
    return blocksText(doc);
}

// The character format at the first occurrence of needle in doc.
QTextCharFormat formatAt(QTextDocument &doc, const QString &needle)
{
    const QTextCursor found = doc.find(needle);
    if (found.isNull())
        return {};
    QTextCursor c(&doc);
    c.setPosition(found.selectionStart() + 1);
    return c.charFormat();
}

QVariant charProperty(const QTextCharFormat &f, const QString &name)
{
    if (name == u"bold")
        return f.fontWeight() == QFont::Bold;
    if (name == u"italic")
        return f.fontItalic();
    if (name == u"underline")
        return int(f.underlineStyle());
    if (name == u"strike")
        return f.fontStrikeOut();
    if (name == u"size")
        return f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : 0.0;
    if (name == u"family")
        return f.fontFamilies().toStringList().value(0);
    if (name == u"charset")
        return f.property(rtf::CharsetProperty);
    if (name == u"pitch")
        return f.property(rtf::PitchProperty);
    if (name == u"color")
        return f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color().name() : QString();
    if (name == u"background")
        return f.hasProperty(QTextFormat::BackgroundBrush) ? f.background().color().name() : QString();
    if (name == u"valign")
        return int(f.verticalAlignment());
    if (name == u"hidden")
        return f.boolProperty(rtf::HiddenProperty);
    return QStringLiteral("unknown property");
}

QVariant blockProperty(const QTextBlockFormat &f, const QString &name)
{
    if (name == u"align")
        return int(f.alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute);
    if (name == u"left")
        return f.leftMargin();
    if (name == u"right")
        return f.rightMargin();
    if (name == u"indent")
        return f.textIndent();
    if (name == u"top")
        return f.topMargin();
    if (name == u"bottom")
        return f.bottomMargin();
    if (name == u"lineHeight")
        return QStringLiteral("%1/%2").arg(f.lineHeight()).arg(f.lineHeightType());
    if (name == u"tabs") {
        QStringList t;
        for (const QTextOption::Tab &tab : f.tabPositions())
            t << QString::number(tab.position);
        return t.join(u',');
    }
    return QStringLiteral("unknown property");
}

} // namespace

class TestReader : public QObject
{
    Q_OBJECT

private slots:
    void detection_data();
    void detection();
    void text_data();
    void text();
    void unicode_data();
    void unicode();
    void textRunEnds_data();
    void textRunEnds();
    void codePages_data();
    void codePages();
    void characterFormat_data();
    void characterFormat();
    void stateOverAreaFont_data();
    void stateOverAreaFont();
    void paragraphFormat_data();
    void paragraphFormat();
    void runsAreMerged();
    void largeDocumentKeepsEveryRunAndParagraph();
    void formatsWhoseHashesCollideStayApart();
    void stylesPastTheBuildersLookUpKeepTheirFormats();
    void keptWordsAndTabsPastTheReadersSetsKeepTheirMeaning();
    void builderSplitsTextAtAnyPosition();
    void emptyParagraphKeepsItsMarkFormat();
    void tableRunsAndMarkAfterTableKeepTheirFormats();
    void replacesContentAndKeepsUndoSetting();
    void pathological_data();
    void pathological();
    void plainText_data();
    void plainText();
    void readDocumentFallsBackToPlainText_data();
    void readDocumentFallsBackToPlainText();
};

void TestReader::detection_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("rtf");

    QTest::newRow("rtf1") << QByteArray("{\\rtf1 x}") << true;
    QTest::newRow("urtf") << QByteArray("{\\urtf1 x}") << true;
    QTest::newRow("bom and white space first") << QByteArray("\xEF\xBB\xBF \r\n\t{\\rtf1 x}") << true;
    QTest::newRow("truncated header") << QByteArray("{\\rtf") << true;
    QTest::newRow("plain text") << QByteArray("hello {\\rtf1}") << false;
    QTest::newRow("other control word") << QByteArray("{\\rt x}") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("utf-16 bom") << QByteArray("\xFF\xFE{\0\\\0r\0t\0f\0", 12) << false;
}

void TestReader::detection()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, rtf);
    QCOMPARE(rtf::isRtf(data), rtf);
    QTextDocument doc;
    QCOMPARE(rtf::readRtf(data, doc).ok(), rtf);
}

void TestReader::text_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");

    QTest::newRow("paragraphs, no phantom last one")
        << QByteArray("{\\rtf1 one\\par two\\par}") << QStringLiteral("one\ntwo\n");
    QTest::newRow("last paragraph without par")
        << QByteArray("{\\rtf1 one\\par two}") << QStringLiteral("one\ntwo\n");
    QTest::newRow("empty paragraphs between kept")
        << QByteArray("{\\rtf1 a\\par\\par\\par b\\par}") << QStringLiteral("a\n\n\nb\n");
    QTest::newRow("leading par gives one empty paragraph, not two")
        << QByteArray("{\\rtf1 \\par a}") << QStringLiteral("\na\n");
    QTest::newRow("empty document") << QByteArray("{\\rtf1 }") << QStringLiteral("\n");
    QTest::newRow("line ends in the file are not text")
        << QByteArray("{\\rtf1 a\r\nb\nc\rd}") << QStringLiteral("abcd\n");
    QTest::newRow("backslash before line end is par")
        << QByteArray("{\\rtf1 a\\\nb\\\r\nc}") << QStringLiteral("a\nb\nc\n");
    QTest::newRow("line and tab")
        << QByteArray("{\\rtf1 a\\line b\\tab c}") << QStringLiteral("a\u2028b\tc\n");
    QTest::newRow("escaped braces and backslash")
        << QByteArray("{\\rtf1 \\{x\\}\\\\}") << QStringLiteral("{x}\\\n");
    QTest::newRow("control word delimiter space eaten, second kept")
        << QByteArray("{\\rtf1 \\b  x\\b0}") << QStringLiteral(" x\n");
    QTest::newRow("special characters")
        << QByteArray("{\\rtf1 \\~\\-\\_\\emdash\\endash\\emspace\\enspace\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\zwj\\zwnj\\ltrmark\\rtlmark}")
        << QStringLiteral("\u00A0\u00AD\u2011\u2014\u2013\u2003\u2002\u2022\u2018\u2019\u201C\u201D\u200D\u200C\u200E\u200F\n");
    QTest::newRow("font, colour and style tables leak nothing")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}"
                      "{\\stylesheet{\\s1 Heading;}}{\\info{\\title T}{\\author A}}body}")
        << QStringLiteral("body\n");
    QTest::newRow("headers, footers, footnote text skipped")
        << QByteArray("{\\rtf1{\\header h}{\\footer f}a{\\footnote note}b}") << QStringLiteral("ab\n");
    QTest::newRow("unknown starred destination skipped whole")
        << QByteArray("{\\rtf1 a{\\*\\unknown x{y}z}b}") << QStringLiteral("ab\n");
    QTest::newRow("star group closed at once")
        << QByteArray("{\\rtf1 A{\\*}B C}") << QStringLiteral("AB C\n");
    QTest::newRow("star followed by a group")
        << QByteArray("{\\rtf1 A{\\*{x}} Hello}") << QStringLiteral("A Hello\n");
    QTest::newRow("star followed by binary data, braces in it")
        << QByteArray("{\\rtf1 A{\\*\\bin2 }}x}B}") << QStringLiteral("AB\n");
    QTest::newRow("star inside a group of text is ignored")
        << QByteArray("{\\rtf1 {\\b\\*\\cs7 kept}}") << QStringLiteral("kept\n");
    QTest::newRow("unknown control word ignored, its group's text kept")
        << QByteArray("{\\rtf1 a\\foo12 b{\\bar c}}") << QStringLiteral("abc\n");
    QTest::newRow("text after the outer group ignored")
        << QByteArray("{\\rtf1 a}garbage{b}") << QStringLiteral("a\n");
    QTest::newRow("bin skips exactly its bytes")
        << QByteArray("{\\rtf1 a\\bin4 }{\\\\xb}") << QStringLiteral("axb\n");
    QTest::newRow("bin inside a skipped group hides braces")
        << QByteArray("{\\rtf1 a{\\*\\blob\\bin2 }}}b}c") << QStringLiteral("ab\n");
    QTest::newRow("field keeps its result, not its instruction")
        << QByteArray("{\\rtf1 see {\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}} end}")
        << QStringLiteral("see link end\n");
    QTest::newRow("field instruction without star skipped")
        << QByteArray("{\\rtf1 {\\field{\\fldinst PAGE}{\\fldrslt 3}}}") << QStringLiteral("3\n");
    QTest::newRow("nested fields keep the inner result")
        << QByteArray("{\\rtf1 {\\field{\\*\\fldinst A}{\\fldrslt x{\\field{\\*\\fldinst B}{\\fldrslt y}}z}}}")
        << QStringLiteral("xyz\n");
    QTest::newRow("symbol field with an empty result makes its character")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset2 Symbol;}}a{\\field{\\*\\fldinst SYMBOL 97 \\\\f \"Symbol\" \\\\s 12}{\\fldrslt }}"
                      "{\\field{\\*\\fldinst SYMBOL 74 \\\\f \"Wingdings\"}{\\fldrslt}}{\\field{\\*\\fldinst SYMBOL 0x263A \\\\u}}b}")
        << QStringLiteral("a\u03B1\uF04A\u263Ab\n");
    QTest::newRow("symbol field naming half a surrogate pair makes nothing")
        << QByteArray("{\\rtf1 a{\\field{\\*\\fldinst SYMBOL 55296 \\\\u}{\\fldrslt }}{\\field{\\*\\fldinst SYMBOL 0xDFFF}}b}")
        << QStringLiteral("ab\n");
    QTest::newRow("symbol field with a result keeps the result")
        << QByteArray("{\\rtf1 {\\field{\\*\\fldinst SYMBOL 97}{\\fldrslt x}}}") << QStringLiteral("x\n");
    // A U+FFFC marks a picture in the document; the file's own is nothing, also to the field.
    QTest::newRow("symbol field whose result is only an object mark makes its character")
        << QByteArray("{\\rtf1 a{\\field{\\*\\fldinst SYMBOL 65}{\\fldrslt \\u65532?}}b\\u-4?c}") << QStringLiteral("aAbc\n");
    // The instruction is words, whatever font it is in; the character is the font's.
    QTest::newRow("symbol field whose instruction is in a symbol font")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset2 Symbol;}{\\f1\\fcharset2 Wingdings;}}\\f0 a"
                      "{\\field{\\*\\fldinst SYMBOL 97}{\\fldrslt }}\\f1{\\field{\\*\\fldinst SYMBOL 74}}b}")
        << QStringLiteral("\u03B1\u03B1\uF04A\uF062\n");
    QTest::newRow("symbol field in plain text decodes the code page")
        << QByteArray("{\\rtf1\\ansicpg1251 {\\field{\\*\\fldinst SYMBOL 207}{\\fldrslt }}}") << QStringLiteral("\u041F\n");
    QTest::newRow("list text kept")
        << QByteArray("{\\rtf1 {\\listtext 1.\\tab}item\\par{\\pntext \\bullet\\tab}two\\par}")
        << QStringLiteral("1.\titem\n\u2022\ttwo\n");
    QTest::newRow("list definitions leak nothing")
        << QByteArray("{\\rtf1{\\list{\\listlevel{\\leveltext \\'02\\'00.;}{\\levelnumbers \\'01;}}}x}")
        << QStringLiteral("x\n");
    QTest::newRow("old readers' copy of a nested table skipped")
        << QByteArray("{\\rtf1 a{\\nonesttables copy}b}") << QStringLiteral("ab\n");
    QTest::newRow("picture is one replacement character")
        << QByteArray("{\\rtf1 a{\\pict\\pngblip 89504e47}b}") << QStringLiteral("a\uFFFCb\n");
    QTest::newRow("shape picture counted once")
        << QByteArray("{\\rtf1 a{\\*\\shppict{\\pict\\pngblip 00}}{\\nonshppict{\\pict\\wmetafile8 00}}b}")
        << QStringLiteral("a\uFFFCb\n");
    QTest::newRow("picture with binary data")
        << QByteArray("{\\rtf1 a{\\pict\\bin4 }}{{}b}") << QStringLiteral("a\uFFFCb\n");
    QTest::newRow("page and section breaks after par add no paragraph")
        << QByteArray("{\\rtf1 a\\par\\page b\\sect c}") << QStringLiteral("a\nb\nc\n");
    QTest::newRow("footnote marks numbered")
        << QByteArray("{\\rtf1 a{\\super\\chftn}{\\footnote{\\super\\chftn} n}b{\\chftn}{\\footnote m}}")
        << QStringLiteral("a1b2\n");
    QTest::newRow("endnote marks counted apart, lower roman")
        << QByteArray("{\\rtf1 a{\\chftn}{\\footnote x}b{\\chftn}{\\footnote\\ftnalt y}c{\\chftn}{\\footnote\\ftnalt z}d{\\chftn}{\\footnote w}}")
        << QStringLiteral("a1bicii d2\n").remove(u' ');
    QTest::newRow("note numbering formats and starts")
        << QByteArray("{\\rtf1\\ftnnauc\\ftnstart28\\aftnnruc\\aftnstart4 a{\\chftn}{\\footnote x}b{\\chftn}{\\footnote\\ftnalt y}}")
        << QStringLiteral("aABbIV\n");
}

void TestReader::text()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QCOMPARE(readText(rtf), text);
}

void TestReader::unicode_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");

    QTest::newRow("u with one fallback")
        << QByteArray("{\\rtf1 \\u1055?\\u1088?x}") << QStringLiteral("\u041F\u0440x\n");
    QTest::newRow("u without a value names no character")
        << QByteArray("{\\rtf1 A\\u B}") << QStringLiteral("AB\n");
    QTest::newRow("negative u")
        << QByteArray("{\\rtf1 \\u-4064?}") << QStringLiteral("\uF020\n");
    QTest::newRow("uc2 skips a hex pair")
        << QByteArray("{\\rtf1 \\uc2\\u12354\\'82\\'a0x}") << QStringLiteral("\u3042x\n");
    QTest::newRow("hex fallback skipped")
        << QByteArray("{\\rtf1 \\u1055\\'3fx\\u1088\\'3F}") << QStringLiteral("\u041Fx\u0440\n");
    QTest::newRow("uc0 keeps the hex after u")
        << QByteArray("{\\rtf1\\ansicpg1251 \\uc0\\u1055\\'e0}") << QStringLiteral("\u041F\u0430\n");
    QTest::newRow("uc0 skips nothing")
        << QByteArray("{\\rtf1 \\uc0\\u1055 x}") << QStringLiteral("\u041Fx\n");
    QTest::newRow("uc scoped to its group")
        << QByteArray("{\\rtf1 {\\uc3 \\u1055abc}\\u1088?d}") << QStringLiteral("\u041F\u0440d\n");
    QTest::newRow("fallback counts a control word as one")
        << QByteArray("{\\rtf1 \\uc2\\u1055\\emdash\\'3fx}") << QStringLiteral("\u041Fx\n");
    QTest::newRow("fallback stops at a group end")
        << QByteArray("{\\rtf1 {\\uc5\\u1055 a}bc}") << QStringLiteral("\u041Fbc\n");
    QTest::newRow("fallback stops at a group start")
        << QByteArray("{\\rtf1 \\uc5\\u1055{b}c}") << QStringLiteral("\u041Fbc\n");
    QTest::newRow("surrogate pair joined")
        << QByteArray("{\\rtf1 \\u-10179?\\u-8704?}") << QStringLiteral("\U0001F600\n");
    QTest::newRow("lone surrogates replaced")
        << QByteArray("{\\rtf1 \\uc0 a\\u-10179 b\\u-8704 c\\u-8704\\u-10179 d}")
        << QStringLiteral("a\uFFFDb\uFFFDc\uFFFD\uFFFDd\n");
    // Text and \u in a run of body text, and every way such a run hands over to what follows.
    QTest::newRow("ascii and u with hex fallbacks in one run")
        << QByteArray("{\\rtf1 ab\\u1055\\'3fcd\\u1088\\'3f\\u1089\\'3f ef}") << QStringLiteral("ab\u041Fcd\u0440\u0441 ef\n");
    QTest::newRow("fallback after a line end still skipped")
        << QByteArray("{\\rtf1 a\\u1055\r\n\\'3fb}") << QStringLiteral("a\u041Fb\n");
    QTest::newRow("text fallback inside a run")
        << QByteArray("{\\rtf1 a\\u1055xyz}") << QStringLiteral("a\u041Fyz\n");
    QTest::newRow("uc0 run")
        << QByteArray("{\\rtf1\\uc0 a\\u1055\\u1088 b}") << QStringLiteral("a\u041F\u0440b\n");
    QTest::newRow("uc2 run with two hex fallbacks then text")
        << QByteArray("{\\rtf1\\uc2 a\\u12354\\'82\\'a0b\\u12354\\'82c}") << QStringLiteral("a\u3042b\u3042\n");
    QTest::newRow("surrogate pair inside a run")
        << QByteArray("{\\rtf1 a\\u-10179?\\u-8704?b}") << QStringLiteral("a\U0001F600b\n");
    QTest::newRow("words after u are not u")
        << QByteArray("{\\rtf1 a\\u1055?\\ul b\\ulnone\\u1088?}") << QStringLiteral("a\u041Fb\u0440\n");
    QTest::newRow("upr takes the unicode half")
        << QByteArray("{\\rtf1 {\\upr{ansi text}{\\*\\ud{\\u1055?nicode}}}}") << QStringLiteral("\u041Fnicode\n");
    QTest::newRow("upr font table from the unicode half")
        << QByteArray("{\\rtf1{\\upr{\\fonttbl{\\f0 Old;}}{\\*\\ud{\\fonttbl{\\f0 New;}}}}\\f0 x}") << QStringLiteral("x\n");
}

void TestReader::unicode()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QCOMPARE(readText(rtf), text);
}

// Plain text is read many bytes at a time; a run must end exactly at each byte that ends it,
// wherever that byte falls, and a long run must lose nothing where the reader's buffer fills.
void TestReader::textRunEnds_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");

    // Text that follows a \u is read by the fast path, so each run starts with one.
    const QByteArray letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    for (int at = 0; at <= 34; ++at) {
        const QByteArray head = "\\u1088\\'3f" + letters.left(at);
        const QByteArray tail = letters.mid(at);
        const QString h = u'\u0440' + QString::fromLatin1(letters.left(at)), t = QString::fromLatin1(tail);
        const auto row = [at](const char *what) { return QByteArray(what) + " after " + QByteArray::number(at); };
        QTest::newRow(row("control word")) << "{\\rtf1 " + head + "\\par " + tail + "}" << h + u'\n' + t + u'\n';
        QTest::newRow(row("group start")) << "{\\rtf1 " + head + "{\\b x}" + tail + "}" << h + u'x' + t + u'\n';
        QTest::newRow(row("group end")) << "{\\rtf1 {\\i " + head + "}" + tail + "}" << h + t + u'\n';
        QTest::newRow(row("line end")) << "{\\rtf1 " + head + "\r\n" + tail + "}" << h + t + u'\n';
        QTest::newRow(row("8-bit byte")) << "{\\rtf1\\ansicpg1251 " + head + "\xE0" + tail + "}" << h + u'\u0430' + t + u'\n';
        QTest::newRow(row("u")) << "{\\rtf1 " + head + "\\u1055?" + tail + "}" << h + u'\u041F' + t + u'\n';
        QTest::newRow(row("input end")) << "{\\rtf1 " + head << h + u'\n';
    }
    QByteArray longRun = "{\\rtf1 ";
    QString longText;
    for (int i = 0; i < 700; ++i) {
        longRun += "word" + QByteArray::number(i) + " \\u1088\\'3f";
        longText += QStringLiteral("word%1 \u0440").arg(i);
    }
    QTest::newRow("long run across the buffer's end") << longRun + "}" << longText + u'\n';
}

void TestReader::textRunEnds()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QCOMPARE(readText(rtf), text);
}

void TestReader::codePages_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");

    QTest::newRow("no code page named reads windows-1251")
        << QByteArray("{\\rtf1\\ansi \\'cf\\'f0\\'e8}") << QStringLiteral("\u041F\u0440\u0438\n");
    QTest::newRow("ansicpg1252")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252 caf\\'e9}") << QStringLiteral("caf\u00E9\n");
    QTest::newRow("raw 8-bit bytes decoded too")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252 caf\xE9}") << QStringLiteral("caf\u00E9\n");
    QTest::newRow("font charset wins over ansicpg")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset204 Arial;}{\\f1\\fcharset161 Arial;}}\\f0\\'cf\\f1\\'e1}")
        << QStringLiteral("\u041F\u03B1\n");
    QTest::newRow("fcharset1 falls back to ansicpg")
        << QByteArray("{\\rtf1\\ansicpg1250{\\fonttbl{\\f0\\fcharset1 X;}}\\f0\\'b9}") << QStringLiteral("\u0105\n");
    QTest::newRow("cpg wins over charset")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset0\\cpg1251 X;}}\\f0\\'e0}") << QStringLiteral("\u0430\n");
    QTest::newRow("deff font's charset applies without f")
        << QByteArray("{\\rtf1\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fcharset204 X;}}\\'e0}") << QStringLiteral("\u0430\n");
    QTest::newRow("the symbol code page is no document's")
        << QByteArray("{\\rtf1\\ansi\\ansicpg42{\\fonttbl{\\f0 Arial;}}\\f0 lab {\\field{\\*\\fldinst SYMBOL 97}{\\fldrslt a}}\\'e0}")
        << QStringLiteral("lab a\u0430\n");
    QTest::newRow("mac")
        << QByteArray("{\\rtf1\\mac \\'8e}") << QStringLiteral("\u00E9\n");
    QTest::newRow("pc")
        << QByteArray("{\\rtf1\\pc \\'82}") << QStringLiteral("\u00E9\n");
    QTest::newRow("shift-jis pair in hex")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0\\'82\\'a0}") << QStringLiteral("\u3042\n");
    QTest::newRow("shift-jis raw trail byte 0x5c is not a backslash")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 \x83\x5C\x95\x5Cx}") << QStringLiteral("\u30BD\u8868x\n");
    QTest::newRow("shift-jis pair split by a line end, which is no text")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 \x82\r\n\xa0x}") << QStringLiteral("\u3042x\n");
    QTest::newRow("gbk raw pair with trail brace")
        << QByteArray("{\\rtf1\\ansicpg936 \x81\x7D}") << QStringLiteral("\u4E87\n");
    QTest::newRow("big5")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset136 X;}}\\f0\\'a4\\'a4}") << QStringLiteral("\u4E2D\n");
    QTest::newRow("korean")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset129 X;}}\\f0\\'c7\\'d1}") << QStringLiteral("\uD55C\n");
    QTest::newRow("symbol font mapped to unicode")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset2 Symbol;}}\\f0 a\\'b7\\'d6}") << QStringLiteral("\u03B1\u2022\u221A\n");
    QTest::newRow("symbol font after unicode text")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset2 Symbol;}}\\f0\\u1055?a}") << QStringLiteral("\u041F\u03B1\n");
    QTest::newRow("shift-jis raw pair right after ascii and u")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 ab\\u12354\\'3f\x95\x5C}") << QStringLiteral("ab\u3042\u8868\n");
    QTest::newRow("symbol font's private use u mapped too")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset2 Symbol;}}\\f0\\u-3913?}") << QStringLiteral("\u2022\n");
    QTest::newRow("other symbol fonts to private use")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset2 Wingdings;}}\\f0 J\\'a7}") << QStringLiteral("\uF04A\uF0A7\n");
    QTest::newRow("font name in its own charset")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset204 \\'c0\\'f0;}}\\f0 x}") << QStringLiteral("x\n");
    QTest::newRow("unmapped byte is a replacement character")
        << QByteArray("{\\rtf1\\ansicpg932 a\\'82}") << QStringLiteral("a\uFFFD\n");
    QTest::newRow("single-byte code page: unmapped byte among mapped ones")
        << QByteArray("{\\rtf1\\ansicpg1255 \\'a1\\'db\\'e0}") << QStringLiteral("\u00A1\uFFFD\u05D0\n");
    QTest::newRow("single-byte code page: byte 0x1a among mapped ones")
        << QByteArray("{\\rtf1\\ansicpg1251 \\'e0\\'1a\\'e1}") << QStringLiteral("\u0430\x1a\u0431\n");
    QTest::newRow("bad hex digit swallowed with the escape")
        << QByteArray("{\\rtf1\\ansicpg1252 x\\u345\\'3?x}") << QStringLiteral("x\u0159x\n");
}

void TestReader::codePages()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QCOMPARE(readText(rtf), text);
}

void TestReader::characterFormat_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");

    const QByteArray fonts("{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}{\\f1\\fswiss\\fcharset204 Arial;}}"
                           "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}");
    auto rtf = [&](const char *body) { return QByteArray("{\\rtf1\\deff0") + fonts + body + "}"; };

    QTest::newRow("bold on") << rtf("a{\\b XB}") << "XB" << "bold" << QVariant(true);
    QTest::newRow("bold scoped to its group") << rtf("{\\b a} XN") << "XN" << "bold" << QVariant(false);
    QTest::newRow("b0 turns bold off") << rtf("\\b a\\b0 XN") << "XN" << "bold" << QVariant(false);
    QTest::newRow("italic") << rtf("\\i XI") << "XI" << "italic" << QVariant(true);
    QTest::newRow("underline") << rtf("\\ul XU") << "XU" << "underline" << QVariant(int(QTextCharFormat::SingleUnderline));
    QTest::newRow("double underline is underlined") << rtf("\\uldb XU") << "XU" << "underline" << QVariant(int(QTextCharFormat::SingleUnderline));
    QTest::newRow("wave underline") << rtf("\\ulwave XU") << "XU" << "underline" << QVariant(int(QTextCharFormat::WaveUnderline));
    QTest::newRow("ulnone") << rtf("\\ul a\\ulnone XU") << "XU" << "underline" << QVariant(0);
    QTest::newRow("ul0") << rtf("\\ul a\\ul0 XU") << "XU" << "underline" << QVariant(0);
    QTest::newRow("strike") << rtf("\\strike XS") << "XS" << "strike" << QVariant(true);
    QTest::newRow("double strike") << rtf("\\striked1 XS") << "XS" << "strike" << QVariant(true);
    QTest::newRow("size in half-points") << rtf("\\fs28 XZ") << "XZ" << "size" << QVariant(14.0);
    QTest::newRow("fs without parameter is 12 points") << rtf("\\fs40 a\\fs XZ") << "XZ" << "size" << QVariant(12.0);
    QTest::newRow("size defaults to 12 points") << rtf("XZ") << "XZ" << "size" << QVariant(12.0);
    QTest::newRow("plain returns to 12 points") << rtf("\\fs40 a\\plain XZ") << "XZ" << "size" << QVariant(12.0);
    QTest::newRow("font face") << rtf("\\f1 XF") << "XF" << "family" << QVariant(QStringLiteral("Arial"));
    QTest::newRow("font charset") << rtf("\\f1 XF") << "XF" << "charset" << QVariant(204);
    QTest::newRow("font pitch") << rtf("\\f0 XF") << "XF" << "pitch" << QVariant(2);
    QTest::newRow("deff face without f") << rtf("XF") << "XF" << "family" << QVariant(QStringLiteral("Times New Roman"));
    QTest::newRow("plain returns to deff") << rtf("\\f1\\b a\\plain XF") << "XF" << "family" << QVariant(QStringLiteral("Times New Roman"));
    QTest::newRow("plain resets bold") << rtf("\\f1\\b a\\plain XF") << "XF" << "bold" << QVariant(false);
    QTest::newRow("colour") << rtf("\\cf1 XC") << "XC" << "color" << QVariant(QStringLiteral("#ff0000"));
    QTest::newRow("cf0 is automatic") << rtf("\\cf2 a\\cf0 XC") << "XC" << "color" << QVariant(QString());
    QTest::newRow("colour index out of range is automatic") << rtf("\\cf9 XC") << "XC" << "color" << QVariant(QString());
    // Only the first colour table that has an entry is the file's, as other readers take it.
    QTest::newRow("colour table again is not read")
        << rtf("{\\colortbl;\\red0\\green255\\blue0;}\\cf1 XC") << "XC" << "color" << QVariant(QStringLiteral("#ff0000"));
    QTest::newRow("colour table again gives no more entries")
        << rtf("{\\colortbl;\\red0\\green255\\blue0;;;\\red0\\green255\\blue0;}\\cf4 XC") << "XC" << "color" << QVariant(QString());
    QTest::newRow("colour table after an empty one is read")
        << QByteArray("{\\rtf1{\\colortbl}{\\colortbl;\\red255\\green0\\blue0;}\\cf1 XC}") << "XC" << "color"
        << QVariant(QStringLiteral("#ff0000"));
    QTest::newRow("highlight") << rtf("\\highlight2 XH") << "XH" << "background" << QVariant(QStringLiteral("#0000ff"));
    QTest::newRow("cb") << rtf("\\cb1 XH") << "XH" << "background" << QVariant(QStringLiteral("#ff0000"));
    QTest::newRow("chcbpat") << rtf("\\chcbpat2 XH") << "XH" << "background" << QVariant(QStringLiteral("#0000ff"));
    QTest::newRow("highlight0 is none") << rtf("\\highlight1 a\\highlight0 XH") << "XH" << "background" << QVariant(QString());
    QTest::newRow("super") << rtf("\\super XV") << "XV" << "valign" << QVariant(int(QTextCharFormat::AlignSuperScript));
    QTest::newRow("sub") << rtf("\\sub XV") << "XV" << "valign" << QVariant(int(QTextCharFormat::AlignSubScript));
    QTest::newRow("nosupersub") << rtf("\\super a\\nosupersub XV") << "XV" << "valign" << QVariant(int(QTextCharFormat::AlignNormal));
    QTest::newRow("up") << rtf("\\up6 XV") << "XV" << "valign" << QVariant(int(QTextCharFormat::AlignSuperScript));
    QTest::newRow("dn") << rtf("\\dn6 XV") << "XV" << "valign" << QVariant(int(QTextCharFormat::AlignSubScript));
    QTest::newRow("up0 is baseline") << rtf("\\up6 a\\up0 XV") << "XV" << "valign" << QVariant(int(QTextCharFormat::AlignNormal));
    QTest::newRow("hidden off") << rtf("\\v a\\v0 XH") << "XH" << "hidden" << QVariant(false);
    QTest::newRow("symbol field in its font")
        << rtf("a{\\field{\\*\\fldinst SYMBOL 74 \\\\f \"Wingdings\" \\\\s 10}{\\fldrslt}}") << QStringLiteral("\uF04A") << "family" << QVariant(QStringLiteral("Wingdings"));
    QTest::newRow("symbol field in its size")
        << rtf("a{\\field{\\*\\fldinst SYMBOL 74 \\\\f \"Wingdings\" \\\\s 10}{\\fldrslt}}") << QStringLiteral("\uF04A") << "size" << QVariant(10.0);
    QTest::newRow("formatting survives a truncated file") << QByteArray("{\\rtf1{\\b{\\i XT") << "XT" << "italic" << QVariant(true);
}

void TestReader::characterFormat()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, at);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    QVERIFY2(!doc.find(at).isNull(), qPrintable(blocksText(doc)));
    QCOMPARE(charProperty(formatAt(doc, at), property), expected);
}

void TestReader::stateOverAreaFont_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("styled");

    // The area's face is Courier New; styled: the area's bold, italic, underline and strike show.
    QTest::newRow("no font table: area face, 12 pt, plain")
        << QByteArray("{\\rtf1 XA}") << "Courier New" << 12.0 << false;
    QTest::newRow("b0 i0 ulnone strike0 stay plain")
        << QByteArray("{\\rtf1\\b\\i\\ul\\strike a\\b0\\i0\\ulnone\\strike0 XA}") << "Courier New" << 12.0 << false;
    QTest::newRow("deff face over the area face")
        << QByteArray("{\\rtf1\\deff1{\\fonttbl{\\f1 Arial;}}\\fs20 XA}") << "Arial" << 10.0 << false;
    QTest::newRow("face missing from the font table is the area face")
        << QByteArray("{\\rtf1\\deff3{\\fonttbl{\\f1 Arial;}} XA}") << "Courier New" << 12.0 << false;
    // 0x95 0x5C is one Shift-JIS character; its trail byte is no backslash in the name either.
    QTest::newRow("DBCS font name paired like body text")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset128 \x95\x5c;}}\\f0 XA}") << QStringLiteral("\u8868") << 12.0 << false;
}

void TestReader::stateOverAreaFont()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, family);
    QFETCH(double, size);
    QFETCH(bool, styled);
    QTextDocument doc;
    QFont area(QStringLiteral("Courier New"), 8);
    area.setBold(true);
    area.setItalic(true);
    area.setUnderline(true);
    area.setStrikeOut(true);
    doc.setDefaultFont(area);
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    QVERIFY2(!doc.find(QStringLiteral("XA")).isNull(), qPrintable(blocksText(doc)));
    // What the layout shows: the character's format over the document's default font.
    const QFont shown = formatAt(doc, QStringLiteral("XA")).font().resolve(doc.defaultFont());
    QCOMPARE(shown.families().value(0), family);
    QCOMPARE(shown.pointSizeF(), size);
    QCOMPARE(shown.bold(), styled);
    QCOMPARE(shown.italic(), styled);
    QCOMPARE(shown.underline(), styled);
    QCOMPARE(shown.strikeOut(), styled);
}

void TestReader::paragraphFormat_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("block");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("centred") << QByteArray("{\\rtf1\\qc a\\par}") << 0 << "align" << QVariant(int(Qt::AlignHCenter));
    QTest::newRow("right") << QByteArray("{\\rtf1\\qr a\\par}") << 0 << "align" << QVariant(int(Qt::AlignRight));
    QTest::newRow("justified") << QByteArray("{\\rtf1\\qj a\\par}") << 0 << "align" << QVariant(int(Qt::AlignJustify));
    QTest::newRow("pard resets alignment") << QByteArray("{\\rtf1\\qc a\\par\\pard b\\par}") << 1 << "align" << QVariant(int(Qt::AlignLeft));
    QTest::newRow("alignment carries to the next paragraph") << QByteArray("{\\rtf1\\qr a\\par b\\par}") << 1 << "align" << QVariant(int(Qt::AlignRight));
    QTest::newRow("properties at the par apply") << QByteArray("{\\rtf1 a\\qc\\par}") << 0 << "align" << QVariant(int(Qt::AlignHCenter));
    QTest::newRow("last paragraph without par keeps its format") << QByteArray("{\\rtf1 a\\par\\qc b}") << 1 << "align" << QVariant(int(Qt::AlignHCenter));
    QTest::newRow("left indent in pixels") << QByteArray("{\\rtf1\\li720 a}") << 0 << "left" << QVariant(48.0);
    QTest::newRow("right indent") << QByteArray("{\\rtf1\\ri1440 a}") << 0 << "right" << QVariant(96.0);
    QTest::newRow("negative first-line indent") << QByteArray("{\\rtf1\\li720\\fi-360 a}") << 0 << "indent" << QVariant(-24.0);
    QTest::newRow("space before") << QByteArray("{\\rtf1\\sb240 a}") << 0 << "top" << QVariant(16.0);
    QTest::newRow("space after") << QByteArray("{\\rtf1\\sa120 a}") << 0 << "bottom" << QVariant(8.0);
    QTest::newRow("line spacing multiple")
        << QByteArray("{\\rtf1\\sl360\\slmult1 a}") << 0 << "lineHeight"
        << QVariant(QStringLiteral("150/%1").arg(int(QTextBlockFormat::ProportionalHeight)));
    QTest::newRow("line spacing at least")
        << QByteArray("{\\rtf1\\sl300\\slmult0 a}") << 0 << "lineHeight"
        << QVariant(QStringLiteral("20/%1").arg(int(QTextBlockFormat::MinimumHeight)));
    QTest::newRow("line spacing exactly")
        << QByteArray("{\\rtf1\\sl-300 a}") << 0 << "lineHeight"
        << QVariant(QStringLiteral("20/%1").arg(int(QTextBlockFormat::FixedHeight)));
    QTest::newRow("tab stops sorted") << QByteArray("{\\rtf1\\tx1440\\tqr\\tx720 a}") << 0 << "tabs" << QVariant(QStringLiteral("48,96"));
    QTest::newRow("pard clears tab stops") << QByteArray("{\\rtf1\\tx720 a\\par\\pard b}") << 1 << "tabs" << QVariant(QString());
    QTest::newRow("tab stops of a closed group are gone")
        << QByteArray("{\\rtf1\\tx720{\\tx1440}{\\tx2160 }a}") << 0 << "tabs" << QVariant(QStringLiteral("48"));
    QTest::newRow("tab stops of a group's own paragraph")
        << QByteArray("{\\rtf1\\tx720{\\tx1440 a\\par}b}") << 0 << "tabs" << QVariant(QStringLiteral("48,96"));
    QTest::newRow("paragraph after the group has the outer stops")
        << QByteArray("{\\rtf1\\tx720{\\tx1440 a\\par}b}") << 1 << "tabs" << QVariant(QStringLiteral("48"));
    QTest::newRow("stops added in a group and in one inside it")
        << QByteArray("{\\rtf1\\tx720{\\tx1440{\\tx2160 a\\par}b\\par}c}") << 0 << "tabs" << QVariant(QStringLiteral("48,96,144"));
    QTest::newRow("inner group's stops end with it")
        << QByteArray("{\\rtf1\\tx720{\\tx1440{\\tx2160 a\\par}b\\par}c}") << 1 << "tabs" << QVariant(QStringLiteral("48,96"));
    QTest::newRow("last paragraph keeps the outer group's stops")
        << QByteArray("{\\rtf1\\tx720{\\tx1440 a}\\tx2160 b}") << 0 << "tabs" << QVariant(QStringLiteral("48,144"));
}

void TestReader::paragraphFormat()
{
    QFETCH(QByteArray, rtf);
    QFETCH(int, block);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    QVERIFY2(block < doc.blockCount(), qPrintable(blocksText(doc)));
    QCOMPARE(blockProperty(doc.findBlockByNumber(block).blockFormat(), property), expected);
}

void TestReader::runsAreMerged()
{
    // Words that change nothing visible and are not kept (Word's revision save ids), and groups
    // around equal formatting, make no new run.
    QTextDocument doc;
    QVERIFY(rtf::readRtf("{\\rtf1{\\b one}{\\b\\charrsid1033  two}\\b\\insrsid5  three\\b0  four}", doc).ok());
    QTextBlock b = doc.firstBlock();
    QStringList fragments;
    for (auto it = b.begin(); !it.atEnd(); ++it)
        fragments << it.fragment().text();
    QCOMPARE(fragments, QStringList({QStringLiteral("one two three"), QStringLiteral(" four")}));
}

// Text handed to the builder is checked many characters at a time for what would make a block
// or a frame in Qt: a line end, a paragraph separator or a frame marker must be found at any
// position of a piece of any length.
void TestReader::builderSplitsTextAtAnyPosition()
{
    const struct { QString inserted; QString shown; } specials[] = {
        {QStringLiteral("\n"), QStringLiteral("\n")},
        {QStringLiteral("\r"), QStringLiteral("\n")},
        {QStringLiteral("\r\n"), QStringLiteral("\n")},
        {QStringLiteral("\u2029"), QStringLiteral("\n")},
        {QStringLiteral("\uFDD0"), QStringLiteral("\uFFFD")},
        {QStringLiteral("\uFDD1"), QStringLiteral("\uFFFD")},
    };
    for (const auto &special : specials) {
        for (int length = 1; length <= 24; ++length) {
            for (int at = 0; at < length; ++at) {
                // Something always follows: a paragraph end at the very end makes no block.
                const QString before(at, u'x'), after = QString(length - at - 1, u'y') + u'z';
                QTextDocument doc;
                {
                    rtf::DocumentBuilder builder(doc);
                    builder.text(before + special.inserted + after, rtf::CharStyle());
                    builder.finish(rtf::ParaStyle());
                }
                const QString expected = before + special.shown + after + u'\n';
                const QString where = QStringLiteral("U+%1 at %2 of %3")
                                          .arg(int(special.inserted[0].unicode()), 4, 16, QChar(u'0'))
                                          .arg(at)
                                          .arg(length);
                QVERIFY2(blocksText(doc) == expected && doc.rootFrame()->childFrames().isEmpty(), qPrintable(where));
            }
        }
    }
}

void TestReader::largeDocumentKeepsEveryRunAndParagraph()
{
    // Many more runs and characters than the document is built from at once, with one run
    // longer than that by itself: every run keeps its text and format, every paragraph its
    // alignment, wherever the pieces are cut.
    constexpr int Runs = 12000;
    constexpr int RunsPerParagraph = 7;
    const QByteArray longRun(300000, 'x');
    QByteArray rtf = "{\\rtf1\\ansi ";
    struct Expected { QString text; bool bold; double size; };
    std::vector<Expected> runs;
    std::vector<int> aligns;
    for (int i = 0; i < Runs; ++i) {
        if (i % RunsPerParagraph == 0) {
            const int paragraph = i / RunsPerParagraph;
            rtf += paragraph % 3 == 0 ? "\\pard\\qc " : "\\pard ";
            aligns.push_back(paragraph % 3 == 0 ? int(Qt::AlignHCenter) : int(Qt::AlignLeft));
        }
        const QByteArray text = i == Runs / 2 ? longRun : "r" + QByteArray::number(i) + ' ';
        const int halfPoints = 20 + 2 * (i % 5);
        rtf += "{\\b" + QByteArray::number(i % 2) + "\\fs" + QByteArray::number(halfPoints) + ' ' + text + '}';
        runs.push_back({QString::fromLatin1(text), i % 2 == 1, halfPoints / 2.0});
        if (i % RunsPerParagraph == RunsPerParagraph - 1 && i + 1 < Runs)
            rtf += "\\par\r\n";
    }
    rtf += '}';

    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    QCOMPARE(doc.blockCount(), int(aligns.size()));
    size_t run = 0;
    int block = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next(), ++block) {
        QCOMPARE(int(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask), aligns[size_t(block)]);
        for (auto it = b.begin(); !it.atEnd(); ++it, ++run) {
            QVERIFY2(run < runs.size(), "more runs than written");
            const QTextFragment f = it.fragment();
            QCOMPARE(f.text(), runs[run].text);
            QCOMPARE(f.charFormat().fontWeight() == QFont::Bold, runs[run].bold);
            QCOMPARE(f.charFormat().fontPointSize(), runs[run].size);
        }
    }
    QCOMPARE(run, runs.size());
}

void TestReader::emptyParagraphKeepsItsMarkFormat()
{
    QTextDocument doc;
    QVERIFY(rtf::readRtf("{\\rtf1\\fs48\\par\\fs20\\par\\fs20 x\\par\\fs36\\par}", doc).ok());
    QCOMPARE(doc.blockCount(), 4);
    QCOMPARE(doc.findBlockByNumber(0).charFormat().fontPointSize(), 24.0);
    QCOMPARE(doc.findBlockByNumber(1).charFormat().fontPointSize(), 10.0);
    QCOMPARE(doc.findBlockByNumber(3).charFormat().fontPointSize(), 18.0);
}

// A style the batches before a table used, first met inside the table where its run is not the
// cell block's last fragment: neither that run nor the mark after the table takes the format of
// the fragment that is last.
void TestReader::tableRunsAndMarkAfterTableKeepTheirFormats()
{
    QTextDocument doc;
    QVERIFY(rtf::readRtf("{\\rtf1 Before.{\\dn26 {{}\\cellx\\intbl\\row\r\nEnd\\cell\\cellx1795}}\\trleft5 x trbrdrt", doc).ok());
    bool sawSub = false, sawPlain = false;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const bool sub = frag.charFormat().verticalAlignment() == QTextCharFormat::AlignSubScript;
            const bool expected = frag.text().contains(u"End");
            QVERIFY2(sub == expected, qPrintable(frag.text()));
            (sub ? sawSub : sawPlain) = true;
        }
    }
    QVERIFY(sawSub && sawPlain);
    // The paragraph after the table shows the mark of the paragraph before it.
    const QTextBlock after = doc.lastBlock();
    QVERIFY(after.text().isEmpty());
    QCOMPARE(after.charFormat().verticalAlignment(), QTextCharFormat::AlignNormal);
}

void TestReader::replacesContentAndKeepsUndoSetting()
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("old\nlines"));
    QVERIFY(doc.isUndoRedoEnabled());
    QVERIFY(rtf::readRtf("{\\rtf1 new}", doc).ok());
    QCOMPARE(blocksText(doc), QStringLiteral("new\n"));
    QVERIFY(doc.isUndoRedoEnabled());
    QVERIFY(!doc.isUndoAvailable());
    QVERIFY(rtf::readPlainText("plain", doc).ok());
    QCOMPARE(blocksText(doc), QStringLiteral("plain\n"));
}

void TestReader::pathological_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");

    const int deep = 100000;
    QTest::newRow("nesting 100k levels")
        << QByteArray("{\\rtf1 ") + QByteArray(deep, '{') + "x" + QByteArray(deep, '}') + "y}" << QStringLiteral("xy\n");
    QTest::newRow("nesting 100k levels, never closed")
        << QByteArray("{\\rtf1 a") + QByteArray(deep, '{') + "\\b x" << QStringLiteral("ax\n");
    QTest::newRow("100k levels inside a skipped group")
        << QByteArray("{\\rtf1 a{\\*\\x ") + QByteArray(deep, '{') + "hidden" + QByteArray(deep, '}') + "}b}" << QStringLiteral("ab\n");
    QTest::newRow("many sibling groups")
        << QByteArray("{\\rtf1 ") + QByteArray("{\\b x}{\\i y}").repeated(50000) + "}"
        << QString(QStringLiteral("xy").repeated(50000) + u'\n');
    QTest::newRow("unterminated file keeps its text")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 one\\par two") << QStringLiteral("one\ntwo\n");
    QTest::newRow("unterminated font table")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Ari") << QStringLiteral("\n");
    QTest::newRow("unterminated skipped group")
        << QByteArray("{\\rtf1 a{\\*\\foo b") << QStringLiteral("a\n");
    QTest::newRow("unterminated hex and word")
        << QByteArray("{\\rtf1 a\\'4") << QStringLiteral("a\u0004\n");
    QTest::newRow("trailing backslash") << QByteArray("{\\rtf1 a\\") << QStringLiteral("a\n");
    QTest::newRow("bin larger than the file")
        << QByteArray("{\\rtf1 a\\bin2147483647 xyz}") << QStringLiteral("a\n");
    QTest::newRow("bin huge parameter clamped")
        << QByteArray("{\\rtf1 a\\bin99999999999999999999 xyz}") << QStringLiteral("a\n");
    QTest::newRow("negative bin ignored")
        << QByteArray("{\\rtf1 a\\bin-5 xyz}") << QStringLiteral("axyz\n");
    QTest::newRow("huge parameters clamped")
        << QByteArray("{\\rtf1\\uc99999999999\\fs-99999999999\\li99999999999999 a\\u99999999999 b}") << QStringLiteral("a\uFFFF\n");
    QTest::newRow("control word longer than 32 letters ignored")
        << QByteArray("{\\rtf1 a\\") + QByteArray(5000, 'b') + " c}" << QStringLiteral("ac\n");
    QTest::newRow("too many closing braces")
        << QByteArray("{\\rtf1 a}}}}}b") << QStringLiteral("a\n");
    QTest::newRow("NUL and control bytes kept")
        << QByteArray("{\\rtf1 a\0b\x01" "c}", 13) << QStringView(u"a\0b\x01" "c\n", 6).toString();
    QTest::newRow("hex line end and paragraph separator split paragraphs")
        << QByteArray("{\\rtf1 a\\'0d\\'0ab\\u8233?c\\'0dd}") << QStringLiteral("a\nb\nc\nd\n");
    QTest::newRow("hex line ends alone in a longer run split it, a pair once")
        << QByteArray("{\\rtf1 abcdefg\\'0dhijklmn\\'0aopq\\'0d\\'0arst}") << QStringLiteral("abcdefg\nhijklmn\nopq\nrst\n");
    QTest::newRow("line ends anywhere in a longer run split it")
        << QByteArray("{\\rtf1 abc\\'0ddefgh\\u8233?ijklmn\\'0aopq\\u-560?}") << QStringLiteral("abc\ndefgh\nijklmn\nopq\uFFFD\n");
    QTest::newRow("frame markers made harmless")
        << QByteArray("{\\rtf1 a\\u-560?b\\u-559?c}") << QStringLiteral("a\uFFFDb\uFFFDc\n");
    QTest::newRow("many fonts and colours")
        << [] {
               QByteArray r("{\\rtf1{\\fonttbl");
               for (int i = 0; i < 20000; ++i)
                   r += "{\\f" + QByteArray::number(i) + " F" + QByteArray::number(i) + ";}";
               r += "}{\\colortbl;";
               for (int i = 0; i < 20000; ++i)
                   r += "\\red" + QByteArray::number(i % 256) + "\\green0\\blue0;";
               r += "}\\f19999\\cf19999 z}";
               return r;
           }()
        << QStringLiteral("z\n");
    QTest::newRow("many code pages")
        << [] {
               QByteArray r("{\\rtf1{\\fonttbl");
               for (int i = 0; i < 2000; ++i)
                   r += "{\\f" + QByteArray::number(i) + "\\cpg" + QByteArray::number(20000 + i) + " F;}";
               r += "}";
               for (int i = 0; i < 2000; ++i)
                   r += "{\\f" + QByteArray::number(i) + " z}";
               return r + "}";
           }()
        << QString(QStringLiteral("z").repeated(2000) + u'\n');
    QTest::newRow("garbage bytes after the header")
        << [] {
               QByteArray r("{\\rtf1 ");
               quint32 x = 12345;
               for (int i = 0; i < 100000; ++i) {
                   x = x * 1103515245u + 12345u;
                   r += char((x >> 16) & 0xFF);
               }
               return r;
           }()
        << QString();
}

void TestReader::pathological()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QTextDocument doc;
    rtf::readRtf(rtf, doc);
    if (!text.isNull()) {
        QCOMPARE(blocksText(doc), text);
        return;
    }
    // Garbage has no text to expect; what was recovered is at most one character per byte,
    // holds nothing Qt would take for a paragraph or frame boundary, and is the same every time.
    QVERIFY2(doc.characterCount() <= rtf.size() + 1, qPrintable(QString::number(doc.characterCount())));
    for (const QString &line : testing::blockTexts(doc)) {
        for (const QChar c : line) {
            const char16_t u = c.unicode();
            QVERIFY2(u != u'\n' && u != u'\r' && u != 0x2029 && u != 0xFDD0 && u != 0xFDD1,
                     qPrintable(QStringLiteral("U+%1 inside a paragraph").arg(int(u), 4, 16, QChar(u'0'))));
        }
    }
    QTextDocument again;
    rtf::readRtf(rtf, again);
    QCOMPARE(blocksText(again), blocksText(doc));
}

void TestReader::plainText_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("text");

    QTest::newRow("ascii") << QByteArray("hello") << QStringLiteral("hello\n");
    QTest::newRow("lf lines") << QByteArray("a\nb\nc") << QStringLiteral("a\nb\nc\n");
    QTest::newRow("crlf lines") << QByteArray("a\r\nb\r\n") << QStringLiteral("a\nb\n\n");
    QTest::newRow("lone cr lines") << QByteArray("a\rb\r\rc") << QStringLiteral("a\nb\n\nc\n");
    QTest::newRow("mixed line ends") << QByteArray("a\r\n\nb\r") << QStringLiteral("a\n\nb\n\n");
    QTest::newRow("valid utf-8") << QByteArray("\xD0\x9F\xD1\x80\xD0\xB8") << QStringLiteral("\u041F\u0440\u0438\n");
    QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBFx\xC3\xA9") << QStringLiteral("x\u00E9\n");
    QTest::newRow("utf-16le bom") << QByteArray("\xFF\xFE\x1F\x04\n\0a\0", 8) << QStringLiteral("\u041F\na\n");
    QTest::newRow("utf-16be bom") << QByteArray("\xFE\xFF\x04\x1F\0\r\0\n\0b", 10) << QStringLiteral("\u041F\nb\n");
    QTest::newRow("invalid utf-8 is windows-1251") << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2") << QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442\n");
    QTest::newRow("utf-8 then a stray byte is windows-1251") << QByteArray("\xD0\x9F\xFF") << QStringLiteral("\u0420\u045F\u044F\n");
    QTest::newRow("NUL does not truncate") << QByteArray("a\0b", 3) << QStringView(u"a\0b\n", 4).toString();
    QTest::newRow("control bytes kept") << QByteArray("a\x01\x1a\x7f" "b") << QStringLiteral("a\x01\x1a\x7f" "b\n");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("\n");
    QTest::newRow("frame markers made harmless") << QByteArray("a\xEF\xB7\x90" "b") << QStringLiteral("a\uFFFDb\n");
    QTest::newRow("an object mark is nothing") << QByteArray("a\xEF\xBF\xBC" "b\n\xEF\xBF\xBC") << QStringLiteral("ab\n\n");
    QTest::newRow("utf-16le lone high surrogate before a letter")
        << QByteArray("\xFF\xFE\x00\xD8\x61\x00", 6) << QStringLiteral("\uFFFDa\n");
    QTest::newRow("utf-16le lone low surrogate") << QByteArray("\xFF\xFE\x61\x00\x00\xDC", 6) << QStringLiteral("a\uFFFD\n");
    QTest::newRow("utf-16be high surrogate at the end") << QByteArray("\xFE\xFF\x00\x61\xD8\x3D", 6) << QStringLiteral("a\uFFFD\n");
    QTest::newRow("utf-16be two high surrogates then a low one")
        << QByteArray("\xFE\xFF\xD8\x3D\xD8\x3D\xDE\x00", 8) << QString::fromUtf8("\xEF\xBF\xBD\xF0\x9F\x98\x80\n");
}

void TestReader::plainText()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, text);
    QTextDocument doc;
    QVERIFY(rtf::readPlainText(data, doc).ok());
    QCOMPARE(blocksText(doc), text);
    QTextCursor c(&doc);
    c.movePosition(QTextCursor::End);
    QVERIFY(!c.charFormat().hasProperty(QTextFormat::FontWeight));
}

void TestReader::readDocumentFallsBackToPlainText_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("text");

    QTest::newRow("rtf read as rtf") << QByteArray("{\\rtf1 {\\b x}}") << QStringLiteral("x\n");
    QTest::newRow("rtf after bom") << QByteArray("\xEF\xBB\xBF{\\rtf1 x}") << QStringLiteral("x\n");
    QTest::newRow("not rtf read as text") << QByteArray("{\\b x}\n") << QStringLiteral("{\\b x}\n\n");
}

void TestReader::readDocumentFallsBackToPlainText()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, text);
    QTextDocument doc;
    QVERIFY(rtf::readDocument(data, doc).ok());
    QCOMPARE(blocksText(doc), text);
}

// Tab lists of one length, and text and highlight colours adding up to the same number, are what
// Qt's format hash cannot tell apart: each paragraph and run must still get its own format, and
// equal styles one format between them.
void TestReader::formatsWhoseHashesCollideStayApart()
{
    constexpr int N = 300;
    QByteArray rtf = "{\\rtf1\\ansi{\\colortbl;";
    for (int i = 1; i <= N; ++i)
        rtf += "\\red0\\green" + QByteArray::number(i >> 8) + "\\blue" + QByteArray::number(i & 255) + ';';
    rtf += '}';
    for (int i = 1; i < N; ++i)
        rtf += "\\pard\\tx" + QByteArray::number(i * 15) + "\\tx" + QByteArray::number(30000 - i * 15) + "{\\cf"
            + QByteArray::number(i) + "\\highlight" + QByteArray::number(N - i) + " x}{\\cf1\\highlight1 y}\\par";
    rtf += '}';
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    QCOMPARE(doc.blockCount(), N - 1);
    QSet<int> yFormats;
    int i = 1;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next(), ++i) {
        const QList<QTextOption::Tab> tabs = b.blockFormat().tabPositions();
        QCOMPARE(tabs.size(), 2);
        QCOMPARE(qRound(tabs[0].position), i);
        QCOMPARE(qRound(tabs[1].position), 2000 - i);
        QTextBlock::iterator it = b.begin();
        QCOMPARE(it.fragment().text(), QStringLiteral("x"));
        QCOMPARE(it.fragment().charFormat().foreground().color(), QColor::fromRgb(quint32(i)));
        QCOMPARE(it.fragment().charFormat().background().color(), QColor::fromRgb(quint32(N - i)));
        ++it;
        QCOMPARE(it.fragment().text(), QStringLiteral("y"));
        yFormats.insert(it.fragment().charFormatIndex());
    }
    QCOMPARE(yFormats.size(), 1);
}

// More styles than the builder looks up itself: past them it starts again, and a style that
// comes back, plain or next to another, has the format the document already has for it.
void TestReader::stylesPastTheBuildersLookUpKeepTheirFormats()
{
    constexpr int N = 40000;
    const auto colour = [](int i) { return QColor(i >> 8 & 255, i & 255, 7); };
    QByteArray rtf = "{\\rtf1\\ansi{\\colortbl;";
    for (int i = 1; i <= N; ++i)
        rtf += "\\red" + QByteArray::number(i >> 8 & 255) + "\\green" + QByteArray::number(i & 255) + "\\blue7;";
    rtf += "}\\pard ";
    for (int i = 1; i <= N; ++i)
        rtf += "{\\cf" + QByteArray::number(i) + (i % 3 ? " x}" : "\\b x}");
    constexpr int Step = 97;
    for (int i = 1; i <= N; i += Step)
        rtf += "{\\cf" + QByteArray::number(i) + (i % 3 ? " y}" : "\\b y}");
    rtf += '}';
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    QCOMPARE(doc.blockCount(), 1);
    std::vector<int> formatOf(N + 1, -1);
    int i = 1, again = 1;
    for (auto it = doc.begin().begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const bool first = f.text() == QStringLiteral("x");
        const int at = first ? i : again;
        QCOMPARE(f.length(), 1);
        if (f.charFormat().foreground().color() != colour(at) || f.charFormat().fontWeight() != (at % 3 ? QFont::Normal : QFont::Bold))
            QFAIL(qPrintable(QStringLiteral("run %1 (%2) has another format").arg(at).arg(f.text())));
        if (first) {
            formatOf[size_t(i++)] = f.charFormatIndex();
        } else {
            if (f.charFormatIndex() != formatOf[size_t(again)])
                QFAIL(qPrintable(QStringLiteral("style %1 has a second format").arg(again)));
            again += Step;
        }
    }
    QCOMPARE(i, N + 1);
    QCOMPARE(again, 1 + ((N - 1) / Step + 1) * Step);
}

// The reader's sets of kept words and tab lists start again empty past a number of entries: a
// paragraph style held from before (the outer group's) and the styles that come back afterwards
// must still read as themselves, and equal paragraphs still share a format.
void TestReader::keptWordsAndTabsPastTheReadersSetsKeepTheirMeaning()
{
    constexpr int N = 40000;
    constexpr int Step = 97;
    const auto para = [](int i) { return "\\pard\\s" + QByteArray::number(i) + "\\tx" + QByteArray::number(i * 10); };
    QByteArray rtf = "{\\rtf1\\ansi" + para(99999) + " o\\par{";
    for (int i = 1; i <= N; ++i)
        rtf += para(i) + " x\\par";
    rtf += "}o\\par";
    for (int i = 1; i <= N; i += Step)
        rtf += para(i) + " y\\par";
    rtf += '}';
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    struct Seen
    {
        int format = -1;
        qreal tab = -1;
    };
    std::vector<Seen> seen(N + 1);
    Seen outer;
    int i = 1, again = 1, outers = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (b.text().isEmpty() && !b.next().isValid())
            break;
        const QTextBlockFormat f = b.blockFormat();
        const QByteArray kept = f.property(rtf::KeptParagraphProperty).toByteArray();
        const QList<QTextOption::Tab> tabs = f.tabPositions();
        if (tabs.size() != 1)
            QFAIL(qPrintable(QStringLiteral("paragraph %1 (%2) has %3 tab stops").arg(b.blockNumber()).arg(b.text()).arg(tabs.size())));
        const Seen here{b.blockFormatIndex(), tabs.front().position};
        const QString text = b.text();
        if (text == u"o") {
            QCOMPARE(kept, QByteArray("\\s99999"));
            if (outers++ == 0) {
                outer = here;
            } else {
                QCOMPARE(here.tab, outer.tab);
                QCOMPARE(here.format, outer.format);
            }
            continue;
        }
        const int at = text == u"x" ? i : again;
        if (kept != "\\s" + QByteArray::number(at))
            QFAIL(qPrintable(QStringLiteral("paragraph %1 (%2) keeps %3").arg(at).arg(text, QString::fromLatin1(kept))));
        if (text == u"x") {
            if (i > 1 && here.tab <= seen[size_t(i - 1)].tab)
                QFAIL(qPrintable(QStringLiteral("paragraph %1 has the tab stop of another").arg(i)));
            seen[size_t(i++)] = here;
        } else {
            QCOMPARE(text, QStringLiteral("y"));
            if (here.tab != seen[size_t(again)].tab || here.format != seen[size_t(again)].format)
                QFAIL(qPrintable(QStringLiteral("paragraph %1 read again has another format").arg(again)));
            again += Step;
        }
    }
    QCOMPARE(outers, 2);
    QCOMPARE(i, N + 1);
    QCOMPARE(again, 1 + ((N - 1) / Step + 1) * Step);
}

LISTRON_TEST_GUILESS_MAIN(TestReader)
#include "tst_reader.moc"
