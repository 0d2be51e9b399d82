#include "common/testrun.h"
#include "rtf/document.h"

#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>
#include <memory>

namespace {

using Build = std::function<void(QTextCursor &)>;

QTextCharFormat charFormat(std::function<void(QTextCharFormat &)> set)
{
    QTextCharFormat f;
    set(f);
    return f;
}

std::unique_ptr<QTextDocument> document(const Build &build)
{
    auto doc = std::make_unique<QTextDocument>();
    QTextCursor c(doc.get());
    build(c);
    return doc;
}

rtf::WriteOptions defaults()
{
    rtf::WriteOptions o;
    o.defaultFont = QFont(QStringLiteral("MS Sans Serif"));
    o.defaultFont.setPointSize(8);
    return o;
}

QByteArray write(const Build &build, const rtf::WriteOptions &options = defaults())
{
    return rtf::writeRtf(*document(build), options);
}

// The body: what follows the colour table, without the closing brace.
QByteArray body(const QByteArray &rtf)
{
    const qsizetype table = rtf.indexOf("{\\colortbl");
    const qsizetype start = rtf.indexOf('}', table) + 1;
    return rtf.mid(start, rtf.size() - 1 - start).trimmed();
}

QByteArray fontTable(const QByteArray &rtf)
{
    const qsizetype start = rtf.indexOf("{\\fonttbl");
    const qsizetype end = rtf.indexOf("}}", start);
    return rtf.mid(start, end + 2 - start);
}

QByteArray colorTable(const QByteArray &rtf)
{
    const qsizetype start = rtf.indexOf("{\\colortbl");
    return rtf.mid(start, rtf.indexOf('}', start) + 1 - start);
}

QString longText(int n)
{
    static const QString words = QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю. "
                                                "The quick brown fox {jumps} over the \\lazy\\ dog; 😀 中文\t");
    QString s;
    while (s.size() < n)
        s += words;
    s.truncate(n);
    return s;
}

} // namespace

Q_DECLARE_METATYPE(Build)
Q_DECLARE_METATYPE(rtf::WriteOptions)

class tst_Writer : public QObject
{
    Q_OBJECT

private slots:
    void wellFormed_data();
    void wellFormed();
    void text_data();
    void text();
    void fontTableAndDefaults_data();
    void fontTableAndDefaults();
    void colorTable_data();
    void colorTable();
    void changesOnly();
    void marks_data();
    void marks();
    void paragraphs_data();
    void paragraphs();
    void emptyDocument();
    void fontNamesReadBack_data();
    void fontNamesReadBack();
    void symbolFontRunsReadBack_data();
    void symbolFontRunsReadBack();
    void lengthsAtTheClampStayInRange_data();
    void lengthsAtTheClampStayInRange();
};

void tst_Writer::wellFormed_data()
{
    QTest::addColumn<Build>("build");
    QTest::newRow("mixed-scripts-long-paragraph") << Build([](QTextCursor &c) { c.insertText(longText(20000)); });
    QTest::newRow("one-word-of-10000-letters") << Build([](QTextCursor &c) { c.insertText(QString(10000, QLatin1Char('x'))); });
    QTest::newRow("10000-cyrillic-letters") << Build([](QTextCursor &c) { c.insertText(QString(10000, QChar(0x0416))); });
    QTest::newRow("5000-emoji") << Build([](QTextCursor &c) { c.insertText(QString::fromUtf8("😀").repeated(5000)); });
    QTest::newRow("formatting-change-every-letter") << Build([](QTextCursor &c) {
        for (int i = 0; i < 3000; ++i) {
            QTextCharFormat f;
            f.setFontWeight(i % 2 ? QFont::Bold : QFont::Normal);
            f.setFontItalic(i % 3 == 0);
            f.setForeground(QColor::fromRgb(i * 7919 & 0xFFFFFF));
            f.setFontPointSize(8 + i % 20);
            c.insertText(QStringLiteral("%1").arg(i % 10), f);
        }
    });
    QTest::newRow("many-paragraphs-and-tabs") << Build([](QTextCursor &c) {
        for (int i = 0; i < 500; ++i) {
            QTextBlockFormat b;
            b.setAlignment(i % 2 ? Qt::AlignRight : Qt::AlignJustify);
            b.setLeftMargin(i);
            QList<QTextOption::Tab> tabs;
            for (int t = 0; t < 40; ++t)
                tabs.append(QTextOption::Tab(t * 20 + i, QTextOption::RightTab));
            b.setTabPositions(tabs);
            c.insertBlock(b);
            c.insertText(QStringLiteral("\t{\\}\t"));
        }
    });
    QTest::newRow("long-font-names") << Build([](QTextCursor &c) {
        for (int i = 0; i < 50; ++i) {
            QTextCharFormat f;
            f.setFontFamilies({QStringLiteral("Шрифт с очень длинным именем номер %1").arg(i)});
            c.insertText(QStringLiteral("x"), f);
        }
    });
}

void tst_Writer::wellFormed()
{
    QFETCH(Build, build);
    const QByteArray rtf = write(build);

    QVERIFY(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1"));
    QVERIFY(rtf.endsWith('}'));
    for (qsizetype i = 0; i < rtf.size(); ++i)
        QVERIFY2(uchar(rtf[i]) < 0x80, qPrintable(QStringLiteral("byte %1 at %2").arg(uchar(rtf[i])).arg(i)));

    int longest = 0;
    for (const QByteArray &line : rtf.split('\n'))
        longest = qMax(longest, int(line.endsWith('\r') ? line.size() - 1 : line.size()));
    QVERIFY2(longest <= 255, qPrintable(QStringLiteral("a line of %1 characters").arg(longest)));
    QVERIFY(!rtf.contains("\r\r") && !rtf.contains("\n\n"));

    int depth = 0;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\') {
            ++i;
            continue;
        }
        if (rtf[i] == '{')
            ++depth;
        else if (rtf[i] == '}' && --depth == 0)
            QCOMPARE(i, rtf.size() - 1);
        QVERIFY(depth >= 0);
    }
    QCOMPARE(depth, 0);
}

void tst_Writer::text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("backslash-and-braces-escaped") << QStringLiteral("a\\b{c}") << QByteArray("a\\\\b\\{c\\}");
    QTest::newRow("cyrillic-with-cp1251-fallback") << QStringLiteral("Жё") << QByteArray("\\u1046\\'c6\\u1105\\'b8");
    QTest::newRow("euro-sign-in-cp1251") << QStringLiteral("€") << QByteArray("\\u8364\\'88");
    QTest::newRow("no-break-space-and-soft-hyphen") << QStringLiteral("\u00a0\u00ad") << QByteArray("\\u160\\'a0\\u173\\'ad");
    QTest::newRow("latin-letter-outside-cp1251") << QStringLiteral("é") << QByteArray("\\u233?");
    QTest::newRow("cjk-negative-above-32767") << QStringLiteral("中") << QByteArray("\\u20013?");
    QTest::newRow("signed-16-bit") << QStringLiteral("\ufffd\uffff") << QByteArray("\\u-3?\\u-1?");
    QTest::newRow("emoji-as-two-surrogates") << QString::fromUtf8("😀") << QByteArray("\\u-10179?\\u-8704?");
    QTest::newRow("tab-and-line-break") << QStringLiteral("a\tb\u2028c") << QByteArray("a\\tab b\\line c");
    QTest::newRow("control-word-then-digit-space-hyphen") << QStringLiteral("\t1\t \t-") << QByteArray("\\tab 1\\tab  \\tab -");
    QTest::newRow("control-word-then-backslash") << QStringLiteral("\t\\") << QByteArray("\\tab\\\\");
    QTest::newRow("control-characters-as-unicode") << QStringLiteral("a\u0001\u007fb") << QByteArray("a\\u1?\\u127?b");
}

void tst_Writer::text()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    const QByteArray b = body(write([&](QTextCursor &c) { c.insertText(text); }));
    QVERIFY2(b.endsWith(expected + "\\par"), b.constData());
}

void tst_Writer::fontTableAndDefaults_data()
{
    QTest::addColumn<rtf::WriteOptions>("options");
    QTest::addColumn<Build>("build");
    QTest::addColumn<QByteArray>("fonts");
    QTest::addColumn<QByteArray>("text");

    rtf::WriteOptions arial;
    arial.defaultFont = QFont(QStringLiteral("Arial"));
    arial.defaultFont.setPointSize(10);
    arial.defaultCharset = 204;

    const QTextCharFormat courier = charFormat([](QTextCharFormat &f) {
        f.setFontFamilies({QStringLiteral("Courier New")});
        f.setProperty(rtf::CharsetProperty, 0);
        f.setProperty(rtf::PitchProperty, 1);
    });

    QTest::newRow("default-font-for-unformatted-text")
        << arial << Build([](QTextCursor &c) { c.insertText(QStringLiteral("x")); })
        << QByteArray("{\\fonttbl{\\f0\\fnil\\fcharset204 Arial;}}") << QByteArray("\\f0\\fs20 x\\par");
    QTest::newRow("own-face-charset-pitch")
        << arial << Build([=](QTextCursor &c) { c.insertText(QStringLiteral("x"), courier); })
        << QByteArray("{\\fonttbl{\\f0\\fnil\\fcharset204 Arial;}{\\f1\\fnil\\fcharset0\\fprq1 Courier New;}}")
        << QByteArray("\\f0\\fs20{\\f1 x}\\par");
    QTest::newRow("own-face-takes-default-charset")
        << arial << Build([](QTextCursor &c) {
               c.insertText(QStringLiteral("x"), charFormat([](QTextCharFormat &f) { f.setFontFamilies({QStringLiteral("Tahoma")}); }));
           })
        << QByteArray("{\\fonttbl{\\f0\\fnil\\fcharset204 Arial;}{\\f1\\fnil\\fcharset204 Tahoma;}}")
        << QByteArray("\\f0\\fs20{\\f1 x}\\par");
    QTest::newRow("own-size-in-half-points")
        << arial << Build([](QTextCursor &c) {
               c.insertText(QStringLiteral("x"), charFormat([](QTextCharFormat &f) { f.setFontPointSize(10.5); }));
           })
        << QByteArray("{\\fonttbl{\\f0\\fnil\\fcharset204 Arial;}}") << QByteArray("\\f0\\fs20{\\fs21 x}\\par");

    rtf::WriteOptions boldItalic = arial;
    boldItalic.defaultFont.setBold(true);
    boldItalic.defaultFont.setItalic(true);
    QTest::newRow("default-style-for-unformatted-text")
        << boldItalic << Build([](QTextCursor &c) { c.insertText(QStringLiteral("x")); })
        << QByteArray("{\\fonttbl{\\f0\\fnil\\fcharset204 Arial;}}") << QByteArray("\\f0\\fs20\\b\\i x\\par");
    QTest::newRow("own-style-off-under-a-bold-default-is-explicit")
        << boldItalic << Build([](QTextCursor &c) {
               c.insertText(QStringLiteral("x"), charFormat([](QTextCharFormat &f) {
                                f.setFontWeight(QFont::Normal);
                                f.setFontItalic(false);
                            }));
           })
        << QByteArray("{\\fonttbl{\\f0\\fnil\\fcharset204 Arial;}}") << QByteArray("\\f0\\fs20\\b\\i{\\b0\\i0 x}\\par");

    rtf::WriteOptions fixed = arial;
    fixed.defaultFont.setFixedPitch(true);
    QTest::newRow("default-fixed-pitch")
        << fixed << Build([](QTextCursor &c) { c.insertText(QStringLiteral("x")); })
        << QByteArray("{\\fonttbl{\\f0\\fnil\\fcharset204\\fprq1 Arial;}}") << QByteArray("\\f0\\fs20 x\\par");
    QTest::newRow("non-ascii-face-name")
        << arial << Build([](QTextCursor &c) {
               c.insertText(QStringLiteral("x"), charFormat([](QTextCharFormat &f) { f.setFontFamilies({QStringLiteral("Шрифт")}); }));
           })
        << QByteArray("{\\fonttbl{\\f0\\fnil\\fcharset204 Arial;}{\\f1\\fnil\\fcharset204"
                      "\\u1064\\'d8\\u1088\\'f0\\u1080\\'e8\\u1092\\'f4\\u1090\\'f2;}}")
        << QByteArray("\\f0\\fs20{\\f1 x}\\par");
}

void tst_Writer::fontTableAndDefaults()
{
    QFETCH(rtf::WriteOptions, options);
    QFETCH(Build, build);
    QFETCH(QByteArray, fonts);
    QFETCH(QByteArray, text);
    const QByteArray rtf = write(build, options);
    QCOMPARE(fontTable(rtf), fonts);
    QCOMPARE(body(rtf), QByteArray("\\pard") + text);
}

void tst_Writer::colorTable_data()
{
    QTest::addColumn<QColor>("defaultColor");
    QTest::addColumn<Build>("build");
    QTest::addColumn<QByteArray>("colors");
    QTest::addColumn<QByteArray>("text");

    const auto colored = [](QColor fg, QColor bg) {
        return charFormat([=](QTextCharFormat &f) {
            if (fg.isValid())
                f.setForeground(fg);
            if (bg.isValid())
                f.setBackground(bg);
        });
    };

    QTest::newRow("automatic-only")
        << QColor() << Build([](QTextCursor &c) { c.insertText(QStringLiteral("x")); })
        << QByteArray("{\\colortbl;}") << QByteArray("x\\par");
    QTest::newRow("automatic-entry-first")
        << QColor() << Build([=](QTextCursor &c) {
               c.insertText(QStringLiteral("r"), colored(Qt::red, {}));
               c.insertText(QStringLiteral("a"), QTextCharFormat());
               c.insertText(QStringLiteral("b"), colored(Qt::blue, {}));
           })
        << QByteArray("{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}")
        << QByteArray("{\\cf1 r}a{\\cf2 b}\\par");
    QTest::newRow("area-colour-for-uncoloured-text")
        << QColor(0, 128, 0) << Build([=](QTextCursor &c) {
               c.insertText(QStringLiteral("g"));
               c.insertText(QStringLiteral("r"), colored(Qt::red, {}));
           })
        << QByteArray("{\\colortbl;\\red0\\green128\\blue0;\\red255\\green0\\blue0;}")
        << QByteArray("\\cf1 g{\\cf2 r}\\par");
    QTest::newRow("highlight-shares-the-table")
        << QColor() << Build([=](QTextCursor &c) {
               c.insertText(QStringLiteral("h"), colored(Qt::red, Qt::yellow));
               c.insertText(QStringLiteral("n"), colored(Qt::red, {}));
           })
        << QByteArray("{\\colortbl;\\red255\\green0\\blue0;\\red255\\green255\\blue0;}")
        << QByteArray("{\\cf1\\chcbpat2\\highlight2 h}{\\cf1 n}\\par");
    QTest::newRow("document-background-not-written")
        << QColor() << Build([](QTextCursor &c) {
               QTextFrameFormat f = c.document()->rootFrame()->frameFormat();
               f.setBackground(QColor(12, 34, 56));
               c.document()->rootFrame()->setFrameFormat(f);
               QTextBlockFormat b;
               b.setBackground(QColor(65, 43, 21));
               c.setBlockFormat(b);
               c.insertText(QStringLiteral("x"));
           })
        << QByteArray("{\\colortbl;}") << QByteArray("x\\par");
}

void tst_Writer::colorTable()
{
    QFETCH(QColor, defaultColor);
    QFETCH(Build, build);
    QFETCH(QByteArray, colors);
    QFETCH(QByteArray, text);
    rtf::WriteOptions o = defaults();
    o.defaultColor = defaultColor;
    const QByteArray rtf = write(build, o);
    QCOMPARE(::colorTable(rtf), colors);
    QCOMPARE(body(rtf), QByteArray("\\pard\\f0\\fs16") + (text.startsWith('\\') || text.startsWith('{') ? "" : " ") + text);
}

void tst_Writer::changesOnly()
{
    // Two formats that differ in the document but not in effect, then a change that lasts across
    // a paragraph end; a line end delimits \par as a space would.
    const QByteArray rtf = write([](QTextCursor &c) {
        c.insertText(QStringLiteral("a"));
        c.insertText(QStringLiteral("b"), charFormat([](QTextCharFormat &f) {
                         f.setFontFamilies({QStringLiteral("MS Sans Serif")});
                         f.setFontPointSize(8);
                         f.setFontWeight(QFont::Normal);
                     }));
        c.insertText(QStringLiteral("c"), charFormat([](QTextCharFormat &f) { f.setFontWeight(QFont::Bold); }));
        c.insertBlock();
        c.insertText(QStringLiteral("d"), charFormat([](QTextCharFormat &f) { f.setFontWeight(QFont::Bold); }));
        c.insertText(QStringLiteral("e"), QTextCharFormat());
    });
    // The second block began while the text was bold, so its mark is bold.
    QCOMPARE(body(rtf), QByteArray("\\pard\\f0\\fs16 ab{\\b c}\\par\r\n{\\b d}e{\\b\\par}"));
}

void tst_Writer::marks_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<QByteArray>("expected");

    const QTextCharFormat big = charFormat([](QTextCharFormat &f) { f.setFontPointSize(14); });
    const QTextCharFormat bold = charFormat([](QTextCharFormat &f) { f.setFontWeight(QFont::Bold); });
    QTest::newRow("empty-paragraph-in-its-marks-size") << Build([=](QTextCursor &c) {
        c.insertText(QStringLiteral("a"));
        c.insertBlock(QTextBlockFormat(), big);
        c.insertBlock(QTextBlockFormat(), QTextCharFormat());
        c.insertText(QStringLiteral("b"));
    }) << QByteArray("\\pard\\f0\\fs16 a\\par\r\n{\\fs28\\par}\r\nb\\par");
    QTest::newRow("mark-inside-the-last-runs-group") << Build([=](QTextCursor &c) {
        c.setBlockCharFormat(bold);
        c.insertText(QStringLiteral("a"), bold);
    }) << QByteArray("\\pard\\f0\\fs16{\\b a\\par}");
    QTest::newRow("mark-other-than-the-last-run") << Build([=](QTextCursor &c) {
        c.setBlockCharFormat(big);
        c.insertText(QStringLiteral("a"), bold);
    }) << QByteArray("\\pard\\f0\\fs16{\\b a}{\\fs28\\par}");
    QTest::newRow("only-paragraph-empty-with-a-mark-of-its-own") << Build([=](QTextCursor &c) { c.setBlockCharFormat(big); })
                                                                  << QByteArray("\\pard\\f0\\fs16{\\fs28\\par}");
}

// A paragraph's mark is written in the format the block holds for it; an empty line's height
// depends on it.
void tst_Writer::marks()
{
    QFETCH(Build, build);
    QFETCH(QByteArray, expected);
    const QByteArray rtf = write(build);
    QCOMPARE(body(rtf), expected);
    QTextDocument read;
    QVERIFY(rtf::readRtf(rtf, read).ok());
    const auto original = document(build);
    QCOMPARE(read.blockCount(), original->blockCount());
    for (QTextBlock a = original->begin(), b = read.begin(); a.isValid(); a = a.next(), b = b.next()) {
        const qreal size = a.charFormat().hasProperty(QTextFormat::FontPointSize) ? a.charFormat().fontPointSize() : 8;
        QCOMPARE(b.charFormat().fontPointSize(), size);
        QCOMPARE(b.charFormat().fontWeight(), a.charFormat().hasProperty(QTextFormat::FontWeight) ? a.charFormat().fontWeight() : int(QFont::Normal));
    }
}

void tst_Writer::paragraphs_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<QByteArray>("expected");

    const auto para = [](std::function<void(QTextBlockFormat &)> set) {
        return Build([=](QTextCursor &c) {
            QTextBlockFormat b;
            set(b);
            c.setBlockFormat(b);
            c.insertText(QStringLiteral("x"));
        });
    };
    QTest::newRow("left-is-the-default") << para([](QTextBlockFormat &b) { b.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); })
                                         << QByteArray("\\pard\\f0");
    QTest::newRow("centre") << para([](QTextBlockFormat &b) { b.setAlignment(Qt::AlignHCenter); }) << QByteArray("\\pard\\qc\\f0");
    QTest::newRow("right-absolute") << para([](QTextBlockFormat &b) { b.setAlignment(Qt::AlignRight | Qt::AlignAbsolute); })
                                    << QByteArray("\\pard\\qr\\f0");
    QTest::newRow("justify") << para([](QTextBlockFormat &b) { b.setAlignment(Qt::AlignJustify); }) << QByteArray("\\pard\\qj\\f0");
    QTest::newRow("indents-in-twips") << para([](QTextBlockFormat &b) {
        b.setLeftMargin(48);
        b.setRightMargin(24);
        b.setTextIndent(-12);
    }) << QByteArray("\\pard\\li720\\ri360\\fi-180\\f0");
    QTest::newRow("spacing-before-after") << para([](QTextBlockFormat &b) {
        b.setTopMargin(8);
        b.setBottomMargin(4);
    }) << QByteArray("\\pard\\sb120\\sa60\\f0");
    QTest::newRow("line-height-proportional") << para([](QTextBlockFormat &b) { b.setLineHeight(150, QTextBlockFormat::ProportionalHeight); })
                                              << QByteArray("\\pard\\sl360\\slmult1\\f0");
    QTest::newRow("line-height-at-least") << para([](QTextBlockFormat &b) { b.setLineHeight(20, QTextBlockFormat::MinimumHeight); })
                                          << QByteArray("\\pard\\sl300\\slmult0\\f0");
    QTest::newRow("line-height-exact") << para([](QTextBlockFormat &b) { b.setLineHeight(20, QTextBlockFormat::FixedHeight); })
                                       << QByteArray("\\pard\\sl-300\\slmult0\\f0");
    QTest::newRow("tabs-with-kinds") << para([](QTextBlockFormat &b) {
        b.setTabPositions({QTextOption::Tab(10, QTextOption::LeftTab), QTextOption::Tab(20, QTextOption::RightTab),
                           QTextOption::Tab(30, QTextOption::CenterTab), QTextOption::Tab(40, QTextOption::DelimiterTab)});
    }) << QByteArray("\\pard\\tx150\\tqr\\tx300\\tqc\\tx450\\tqdec\\tx600\\f0");
    QTest::newRow("pard-only-where-the-paragraph-changes") << Build([](QTextCursor &c) {
        QTextBlockFormat centred;
        centred.setAlignment(Qt::AlignHCenter);
        c.setBlockFormat(centred);
        c.insertText(QStringLiteral("a"));
        c.insertBlock(centred);
        c.insertText(QStringLiteral("b"));
        c.insertBlock(QTextBlockFormat());
        c.insertText(QStringLiteral("c"));
    }) << QByteArray("\\pard\\qc\\f0\\fs16 a\\par\r\nb\\par\r\n\\pard c\\par");
}

void tst_Writer::paragraphs()
{
    QFETCH(Build, build);
    QFETCH(QByteArray, expected);
    const QByteArray b = body(write(build));
    QVERIFY2(b.startsWith(expected), b.constData());
}

void tst_Writer::emptyDocument()
{
    const QByteArray rtf = write([](QTextCursor &) {});
    QCOMPARE(rtf, QByteArray("{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1\r\n{\\fonttbl{\\f0\\fnil\\fcharset1 MS Sans Serif;}}\r\n"
                             "{\\colortbl;}\r\n\\pard\\f0\\fs16}"));
    QVERIFY(!write([](QTextCursor &c) { c.insertText(QStringLiteral(" ")); }).contains("\\par\r\n\\par"));
}

void tst_Writer::fontNamesReadBack_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("semicolon-inside") << QStringLiteral("Fancy;Bold") << QByteArray(" Fancy\\'3bBold;}");
    QTest::newRow("semicolon-at-the-end") << QStringLiteral("Odd;") << QByteArray(" Odd\\'3b;}");
    QTest::newRow("spaces-at-both-edges") << QStringLiteral("  Padded Face ") << QByteArray("\\'20\\'20Padded Face\\'20;}");
    QTest::newRow("spaces-only") << QStringLiteral("  ") << QByteArray("\\'20\\'20;}");
    QTest::newRow("space-before-a-semicolon") << QStringLiteral("A ;B") << QByteArray(" A \\'3bB;}");
}

// What ends a font table entry or is trimmed from a name is escaped, so the name reads back.
void tst_Writer::fontNamesReadBack()
{
    QFETCH(QString, face);
    QFETCH(QByteArray, written);
    QTextCharFormat f;
    f.setFontFamilies({face});
    const QByteArray rtf = write([&](QTextCursor &c) { c.insertText(QStringLiteral("x"), f); });
    QVERIFY2(fontTable(rtf).contains(written), fontTable(rtf).constData());
    QTextDocument back;
    QVERIFY(rtf::readRtf(rtf, back).ok());
    QCOMPARE(back.toPlainText(), QStringLiteral("x"));
    QTextCursor c(&back);
    c.setPosition(1);
    QCOMPARE(c.charFormat().fontFamilies().toStringList().value(0), face);
}

void tst_Writer::symbolFontRunsReadBack_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("charset");
    QTest::addColumn<QString>("text");
    QTest::newRow("latin-letters-in-symbol") << QStringLiteral("Symbol") << 2 << QStringLiteral("Ab xviii");
    QTest::newRow("symbol-named-font-of-another-charset") << QStringLiteral("Symbol") << 0 << QStringLiteral("Ab");
    QTest::newRow("digit-in-wingdings") << QStringLiteral("Wingdings") << 2 << QStringLiteral("4");
    QTest::newRow("greek-and-signs-the-symbol-font-has") << QStringLiteral("Symbol") << 2 << QStringLiteral("\u0391\u03b2\u2211\u2234 1+2");
    QTest::newRow("private-use-codes-of-wingdings") << QStringLiteral("Wingdings") << 2 << QStringLiteral("\uf034\uf04a\uf0fc");
    QTest::newRow("escapes-tab-and-line-in-symbol") << QStringLiteral("Symbol") << 2 << QStringLiteral("{\\}\t\u2028a");
    QTest::newRow("space-tab-cyrillic-in-wingdings") << QStringLiteral("Wingdings") << 2 << QStringLiteral(" \tЖ\u00e9");
}

// Readers map the bytes of a symbol font's text through the font's own table, so a run in such a
// font must be written so that it reads back as the characters it holds.
void tst_Writer::symbolFontRunsReadBack()
{
    QFETCH(QString, face);
    QFETCH(int, charset);
    QFETCH(QString, text);
    QTextCharFormat symbol;
    symbol.setFontFamilies({face});
    symbol.setProperty(rtf::CharsetProperty, charset);
    const QByteArray rtf = write([&](QTextCursor &c) {
        c.insertText(QStringLiteral("a"));
        c.insertText(text, symbol);
        c.insertText(QStringLiteral("z"), QTextCharFormat());
    });
    QTextDocument back;
    QVERIFY(rtf::readRtf(rtf, back).ok());
    QCOMPARE(back.blockCount(), 1);
    QCOMPARE(back.begin().text(), QStringLiteral("a") + text + u'z');
    QTextCursor c(&back);
    c.setPosition(2);
    QCOMPARE(c.charFormat().fontFamilies().toStringList().value(0), face);
    c.setPosition(back.characterCount() - 1);
    QVERIFY(c.charFormat().fontFamilies().toStringList().value(0) != face);
}

void tst_Writer::lengthsAtTheClampStayInRange_data()
{
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("exact-line-height-at-int-min") << QByteArray("\\sl-2147483648") << QByteArray("\\sl-2147483647\\slmult0");
    QTest::newRow("exact-line-height-beyond-the-clamp") << QByteArray("\\sl-99999999999") << QByteArray("\\sl-2147483647\\slmult0");
    QTest::newRow("at-least-line-height-at-int-max") << QByteArray("\\sl2147483647") << QByteArray("\\sl2147483647\\slmult0");
    QTest::newRow("proportional-at-int-max") << QByteArray("\\sl2147483647\\slmult1") << QByteArray("\\sl2147483647\\slmult1");
    QTest::newRow("indents-at-int-min") << QByteArray("\\li-2147483648\\fi-2147483648")
                                        << QByteArray("\\li-2147483647\\fi-2147483647");
}

// Read from a file and written again, an extreme length is written as a number a reader takes
// for the same length (and, under UBSan, without negating INT_MIN on the way).
void tst_Writer::lengthsAtTheClampStayInRange()
{
    QFETCH(QByteArray, words);
    QFETCH(QByteArray, expected);
    QTextDocument doc;
    QVERIFY(rtf::readRtf("{\\rtf1\\ansi\\pard" + words + " x\\par}", doc).ok());
    QCOMPARE(doc.toPlainText(), QStringLiteral("x"));
    const QByteArray b = body(rtf::writeRtf(doc, defaults()));
    QVERIFY2(b.startsWith("\\pard" + expected), b.constData());
}

LISTRON_TEST_WIDGETS_MAIN(tst_Writer)
#include "tst_writer.moc"
