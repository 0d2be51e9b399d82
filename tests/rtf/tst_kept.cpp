#include "common/libreoffice.h"
#include "common/testrun.h"
#include "rtf/document.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

#include <set>

namespace {

// What the editor does not show survives an edit elsewhere and a save: each fixture is opened,
// a word is typed at the start of its last paragraph, and the document is saved as Save does.

const QString TypedWord = QStringLiteral("Вставка ");

rtf::WriteOptions areaOptions()
{
    rtf::WriteOptions o;
    o.defaultFont = QFont(QStringLiteral("MS Sans Serif"));
    o.defaultFont.setPointSize(8);
    return o;
}

// "corpus:" names a real file of the shared corpus; anything else is one of ours.
QString fixturePath(const QString &name)
{
    if (name.startsWith(QLatin1String("corpus:")))
        return QStringLiteral(LISTRON_SHARED_DIR "/corpus/") + name.mid(7);
    return QStringLiteral(LISTRON_TEST_DATA "/kept/") + name;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opens data, types the word, saves.
QByteArray editAndSave(const QByteArray &data)
{
    QTextDocument doc;
    rtf::readDocument(data, doc);
    QTextCursor c(doc.lastBlock());
    c.insertText(TypedWord);
    return rtf::writeRtf(doc, areaOptions());
}

qsizetype count(const QByteArray &haystack, const QByteArray &needle)
{
    qsizetype n = 0;
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + needle.size()))
        ++n;
    return n;
}

struct Fixture
{
    const char *tag;
    const char *file;
    QList<QByteArray> kept;     ///< the file's own bytes, each to be written back once
    QStringList libreOffice;    ///< what LibreOffice must find alike in both (flat ODF, regexes)
};

const QList<Fixture> &fixtures()
{
    static const QList<Fixture> list = {
        {"header-and-footer", "header-footer.rtf",
         {"\\paperw11906\\paperh16838\\margl1134\\margr850\\margt1134\\margb1134", "\\sectd\\headery709\\footery709",
          "{\\header\\pard\\plain\\qc\\f1\\fs20 Running header text\\par}",
          "{\\footer\\pard\\plain\\qr\\f1\\fs16 Running footer text\\par}"},
         {QStringLiteral("<style:header>.*?</style:header>"), QStringLiteral("<style:footer>.*?</style:footer>"),
          QStringLiteral("fo:page-width=\"[^\"]*\""), QStringLiteral("fo:margin-left=\"[^\"]*\"")}},
        {"footnote-with-its-mark", "footnote.rtf",
         {"\\ftnbj\\ftnnar", "\\chftn{\\footnote\\pard\\plain\\f0\\fs20{\\super\\chftn} The footnote says this.}"},
         {QStringLiteral("<text:note [^>]*>.*?</text:note>")}},
        {"comment-with-its-range", "comment.rtf",
         {"{\\*\\atrfstart 1}",
          "{\\*\\atrfend 1}{\\*\\atnid JD}{\\*\\atnauthor Jane Doe}\\chatn{\\*\\annotation{\\*\\atnref 1}\\pard\\plain\\f0\\fs20 A remark on them.}"},
         {QStringLiteral("<office:annotation[ >].*?</office:annotation>"), QStringLiteral("<office:annotation-end[^>]*>")}},
        {"bookmarks-in-and-around-text", "bookmark.rtf",
         {"{\\*\\bkmkstart mark_one}", "{\\*\\bkmkend mark_one}", "{\\*\\bkmkstart mark_two}", "{\\*\\bkmkend mark_two}"},
         {QStringLiteral("<text:bookmark-start [^>]*>"), QStringLiteral("<text:bookmark-end [^>]*>")}},
        {"page-setup-landscape", "page-setup.rtf",
         {"\\paperw16838\\paperh11906\\margl2268\\margr1701\\margt850\\margb1417\\gutter567\\landscape\\deftab709",
          "\\sectd\\lndscpsxn\\pgwsxn16838\\pghsxn11906\\marglsxn2268\\margrsxn1701\\margtsxn850\\margbsxn1417\\guttersxn567"},
         {QStringLiteral("fo:page-width=\"[^\"]*\""), QStringLiteral("fo:page-height=\"[^\"]*\""),
          QStringLiteral("style:print-orientation=\"[^\"]*\""), QStringLiteral("fo:margin-left=\"[^\"]*\"")}},
        {"stylesheet-and-styled-paragraph", "stylesheet.rtf",
         {"{\\stylesheet{\\s0\\f0\\fs24 Normal;}{\\s1\\sb240\\sa60\\keepn\\f1\\fs32\\b\\sbasedon0\\snext0 heading 1;}{\\*\\cs10\\i Emphasis;}}",
          "\\s1", "\\keepn", "\\cs10"},
         {QStringLiteral("text:style-name=\"(?:Heading|Emphasis)[^\"]*\"")}},
        {"paragraph-borders", "borders.rtf",
         {"\\brdrt\\brdrs\\brdrw10\\brsp40\\brdrcf1\\brdrb\\brdrdb\\brdrw15\\brsp40", "\\box\\brdrdot\\brdrw20"},
         {QStringLiteral("fo:border[-a-z]*=\"[^\"]*\"")}},
        // The colour table's entry 0 is a colour, not automatic: kept words name the same
        // colours in what we write, whose own entry 0 is automatic.
        {"colour-table-entry-zero-a-colour", "colour-entry-zero.rtf",
         {"\\brdrb\\brdrs\\brdrw15", "\\cbpat0", "\\b\\f0\\fs28\\sbasedon0\\snext0 Red heading;}", "red words"},
         {QStringLiteral("fo:background-color=\"#[0-9a-f]+\""), QStringLiteral("fo:border-bottom=\"[^\"]*\""),
          QStringLiteral("fo:color=\"[^\"]*\""), QStringLiteral("text:display=\"none\"")}},
        {"caps-spacing-scale-and-line-kinds", "caps-and-kinds.rtf",
         {"\\caps capitals", "\\scaps small", "\\expndtw40 spaced", "\\charscalex150 wide", "\\uldb double", "\\striked1 double"},
         {QStringLiteral("fo:text-transform=\"[^\"]*\""), QStringLiteral("fo:font-variant=\"[^\"]*\""),
          QStringLiteral("fo:letter-spacing=\"[^\"]*\""), QStringLiteral("style:text-scale=\"[^\"]*\""),
          QStringLiteral("style:text-underline-type=\"[^\"]*\""), QStringLiteral("style:text-line-through-type=\"[^\"]*\"")}},
        {"tall-empty-line-keeps-its-size", "tall-empty-line.rtf", {"\\fs56\\par"},
         {QStringLiteral("<style:style style:name=\"P\\d+\"[^>]*>\\s*<style:text-properties [^>]*fo:font-size=\"28pt\"")}},
        {"sections-columns-line-numbers", "sections.rtf",
         {"\\sect", "\\sectd\\sbknone\\cols2\\colsx720\\linemod1\\linex360{\\header\\pard\\plain\\f0\\fs20 Second section header\\par}"},
         {QStringLiteral("fo:column-count=\"[^\"]*\""), QStringLiteral("<style:header>.*?</style:header>"),
          QStringLiteral("<text:linenumbering-configuration[^>]*>")}},
        {"bookmarks-before-a-cell-paragraphs-first-character", "table-cell-bookmarks.rtf",
         {"{\\*\\bkmkstart cell_one}", "{\\*\\bkmkend cell_one}", "{\\*\\bkmkstart cell_two}", "{\\*\\bkmkend cell_two}"},
         {QStringLiteral("<text:bookmark-start [^>]*>"), QStringLiteral("<text:bookmark-end [^>]*>")}},
        {"section-words-after-the-last-paragraph", "section-after-last.rtf",
         {"\\sectd\\lndscpsxn\\pgwsxn16838\\pghsxn11906\\marglsxn2268\\margrsxn1134\\cols2\\colsx567"},
         {QStringLiteral("fo:page-width=\"[^\"]*\""), QStringLiteral("style:print-orientation=\"[^\"]*\""),
          QStringLiteral("fo:margin-left=\"[^\"]*\""), QStringLiteral("fo:column-count=\"[^\"]*\"")}},
        {"hidden-text", "hidden.rtf",
         {"secret words", "hidden end", "hidden start", "A whole hidden paragraph.", "HYPERLINK \"http://example.org/\"",
          "hidden link", "hidden in a cell", "hidden after"},
         {QStringLiteral("text:display=\"none\"")}},
        {"word-headers-footers-theme-latent-styles", "corpus:docsharp/test-files/RTF/Headers and footers.rtf",
         {"{\\*\\themedata", "{\\*\\colorschememapping", "{\\*\\latentstyles", "{\\*\\datastore", "{\\*\\xmlnstbl",
          "{\\headerl", "{\\headerr", "{\\headerf", "{\\footerl", "{\\footerr", "{\\footerf", "{\\stylesheet", "{\\info"},
         {QStringLiteral("<style:(header|footer)(-left|-first)?>.*?</style:\\1\\2>"),
          QStringLiteral("style:name=\"[^\"]*\" style:family=\"paragraph\""), QStringLiteral("fo:page-width=\"[^\"]*\"")}},
        {"word-footnotes-and-endnotes", "corpus:docsharp/test-files/RTF/Footnotes and endnotes 1.rtf",
         {"{\\footnote", "{\\*\\ftnsep"},
         {QStringLiteral("<text:note [^>]*>.*?</text:note>")}},
        {"word-comment", "corpus:tika/testComment.rtf", {"{\\*\\annotation", "{\\*\\atnid"},
         {QStringLiteral("<office:annotation[ >].*?</office:annotation>")}},
    };
    return list;
}

// Copies from to to as the editing area's clipboard does: the piece written on its own, read
// back, made the target's, inserted at the target's position.
void paste(const QTextDocument &from, int start, int end, QTextDocument &to, int at)
{
    QTextCursor selection(const_cast<QTextDocument *>(&from));
    selection.setPosition(start);
    selection.setPosition(end, QTextCursor::KeepAnchor);
    QTextDocument part;
    QTextCursor(&part).insertFragment(selection.selection());
    rtf::prepareCopy(part, from);
    QTextDocument pasted;
    QVERIFY(rtf::readRtf(rtf::writeRtf(part, areaOptions()), pasted).ok());
    rtf::adoptKept(pasted, to);
    QTextCursor c(&to);
    c.setPosition(at);
    c.insertFragment(QTextDocumentFragment(&pasted));
}

// The source's paragraph, with its hidden words and its note, pasted at the target's end.
QByteArray pastedIntoTarget()
{
    QTextDocument source, target;
    rtf::readRtf(readFile(fixturePath(QStringLiteral("paste-source.rtf"))), source);
    rtf::readRtf(readFile(fixturePath(QStringLiteral("paste-target.rtf"))), target);
    QTextCursor end(&target);
    end.movePosition(QTextCursor::End);
    end.insertBlock();
    paste(source, 0, source.firstBlock().length() - 1, target, end.position());
    return rtf::writeRtf(target, areaOptions());
}

// The face and colour LibreOffice gives the span that holds text, as "face colour".
QString lookOfSpan(const QString &odf, const QString &text)
{
    const QRegularExpression span(QStringLiteral("<text:span text:style-name=\"([^\"]+)\">(?:[^<]|<text:s/>)*")
                                  + QRegularExpression::escape(text));
    const QString name = span.match(odf).captured(1);
    if (name.isEmpty())
        return QStringLiteral("no span of %1").arg(text);
    const QRegularExpression style(QStringLiteral("<style:style style:name=\"") + QRegularExpression::escape(name)
                                   + QStringLiteral("\"[^>]*>\\s*<style:text-properties([^>]*)>"));
    const QString properties = style.match(odf).captured(1);
    static const QRegularExpression face(QStringLiteral("style:font-name=\"([^\"]*)\""));
    static const QRegularExpression color(QStringLiteral("fo:color=\"([^\"]*)\""));
    return face.match(properties).captured(1) + u' ' + color.match(properties).captured(1);
}

// Comments get a new random name in every conversion.
QString normalisedOdf(QString s)
{
    static const QRegularExpression name(QStringLiteral("__Annotation__\\d+_\\d+"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return s.replace(name, QStringLiteral("__Annotation__")).replace(space, QStringLiteral(" "));
}

std::set<QString> matches(const QString &odf, const QString &pattern)
{
    std::set<QString> out;
    const QRegularExpression re(pattern, QRegularExpression::DotMatchesEverythingOption);
    for (auto it = re.globalMatch(odf); it.hasNext();)
        out.insert(it.next().captured(0));
    return out;
}

} // namespace

class tst_Kept : public QObject
{
    Q_OBJECT

private slots:
    void keptThroughAnEdit_data();
    void keptThroughAnEdit();
    void libreOfficeSeesTheSame_data();
    void libreOfficeSeesTheSame();
    void deletingTheAnchorDeletesIt();
    void shownWhereQtCan_data();
    void shownWhereQtCan();
    void rightToLeftParagraph();
    void aSecondReadKeepsNothingOfTheFirst();
    void hiddenTextIsNotShown();
    void hiddenTextSavesTheSameTwice_data();
    void hiddenTextSavesTheSameTwice();
    void keptColourNumbersNameTheFilesColours_data();
    void keptColourNumbersNameTheFilesColours();
    void pastedKeptRtfTakesTheTargetsNumbers();
    void libreOfficeSeesPastedKeptRtfAlike();
    void pastedNoteMarkIsANoteOfItsOwn_data();
    void pastedNoteMarkIsANoteOfItsOwn();
    void libreOfficeHidesWhatWasHidden();

private:
    void convertAll();
    bool m_converted = false;
    QString m_conversionError;
    QTemporaryDir m_dir;
};

void tst_Kept::keptThroughAnEdit_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<QByteArray>>("kept");
    for (const Fixture &f : fixtures())
        QTest::newRow(f.tag) << QString::fromUtf8(f.file) << f.kept;
}

void tst_Kept::keptThroughAnEdit()
{
    QFETCH(QString, file);
    QFETCH(QList<QByteArray>, kept);
    const QByteArray original = readFile(fixturePath(file));
    if (original.isEmpty() && file.startsWith(QLatin1String("corpus:")))
        QSKIP("no shared corpus beside the repository (../shared/corpus)");
    QVERIFY2(!original.isEmpty(), qPrintable(fixturePath(file)));

    const QByteArray saved = editAndSave(original);
    // Line ends are the writer's to place; readers ignore them.
    QByteArray flat = saved;
    flat.replace("\r\n", "");
    QByteArray flatOriginal = original;
    flatOriginal.replace("\r\n", "").replace('\n', "");
    for (const QByteArray &k : kept) {
        const qsizetype times = count(flatOriginal, k);
        QVERIFY2(times > 0, k.constData());
        QVERIFY2(count(flat, k) == times, qPrintable(QStringLiteral("%1 written %2 times, not %3, in\n%4")
                                                        .arg(QString::fromLatin1(k))
                                                        .arg(count(flat, k))
                                                        .arg(times)
                                                        .arg(QString::fromLatin1(saved.left(4000)))));
    }
    QVERIFY(!flat.contains("\\generator"));

    QTextDocument read;
    QVERIFY(rtf::readRtf(saved, read).ok());
    QVERIFY2(read.lastBlock().text().startsWith(TypedWord), qPrintable(read.lastBlock().text()));
    QTextDocument before;
    rtf::readDocument(original, before);
    QCOMPARE(read.toRawText().count(QChar(0xFFFC)), before.toRawText().count(QChar(0xFFFC)));
    QCOMPARE(rtf::writeRtf(read, areaOptions()), saved);
}

void tst_Kept::libreOfficeSeesTheSame_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("features");
    for (const Fixture &f : fixtures())
        QTest::newRow(f.tag) << QString::fromUtf8(f.file) << f.libreOffice;
}

// LibreOffice, an independent reader, finds each feature in what we saved just as in the
// original, and the typed word as well.
void tst_Kept::libreOfficeSeesTheSame()
{
    QFETCH(QString, file);
    QFETCH(QStringList, features);
    if (file.startsWith(QLatin1String("corpus:")) && !QFile::exists(fixturePath(file)))
        QSKIP("no shared corpus beside the repository (../shared/corpus)");
    if (!m_converted)
        convertAll();
    if (!m_conversionError.isEmpty())
        QSKIP(qPrintable(m_conversionError));
    const QString stem = QString::fromUtf8(QTest::currentDataTag());
    const QString original = normalisedOdf(QString::fromUtf8(readFile(m_dir.filePath(QStringLiteral("out/%1-original.fodt").arg(stem)))));
    const QString saved = normalisedOdf(QString::fromUtf8(readFile(m_dir.filePath(QStringLiteral("out/%1-saved.fodt").arg(stem)))));
    QVERIFY2(!original.isEmpty() && !saved.isEmpty(), "LibreOffice converted neither the original nor what we saved");
    QVERIFY2(saved.contains(TypedWord.trimmed()), "the typed word is missing");
    for (const QString &pattern : features) {
        const std::set<QString> before = matches(original, pattern);
        QVERIFY2(!before.empty(), qPrintable(QStringLiteral("LibreOffice finds no %1 in the original").arg(pattern)));
        const std::set<QString> after = matches(saved, pattern);
        if (after != before) {
            QStringList lost, gained;
            for (const QString &m : before)
                if (!after.count(m))
                    lost << m.left(300);
            for (const QString &m : after)
                if (!before.count(m))
                    gained << m.left(300);
            QFAIL(qPrintable(QStringLiteral("%1\n  lost: %2\n  gained: %3").arg(pattern, lost.join(u'|'), gained.join(u'|'))));
        }
    }
}

// Every file in one run of LibreOffice, with a profile of its own.
void tst_Kept::convertAll()
{
    m_converted = true;
    if (testing::libreOffice().isEmpty()) {
        m_conversionError = QStringLiteral("LibreOffice is not installed (scripts/deps.sh test installs it): "
                                           "no independent reader to check what Save keeps");
        return;
    }
    QVERIFY(m_dir.isValid());
    QDir dir(m_dir.path());
    QVERIFY(dir.mkpath(QStringLiteral("in")));
    QStringList inputs;
    for (const Fixture &f : fixtures()) {
        const QByteArray original = readFile(fixturePath(QString::fromUtf8(f.file)));
        if (original.isEmpty())
            continue;
        const QString stem = dir.filePath(QStringLiteral("in/") + QString::fromUtf8(f.tag));
        for (const auto &[suffix, data] : {std::pair{"-original.rtf", original}, std::pair{"-saved.rtf", editAndSave(original)}}) {
            QFile out(stem + QLatin1String(suffix));
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(data) == data.size());
            inputs << out.fileName();
        }
    }
    for (const auto &[name, data] : {std::pair{"paste-source-original.rtf", readFile(fixturePath(QStringLiteral("paste-source.rtf")))},
                                     std::pair{"paste-saved.rtf", pastedIntoTarget()}}) {
        QFile out(dir.filePath(QStringLiteral("in/") + QLatin1String(name)));
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(data) == data.size());
        inputs << out.fileName();
    }
    const QString error = testing::convertWithLibreOffice(inputs, QStringLiteral("fodt"), dir.filePath(QStringLiteral("out")),
                                                          dir.filePath(QStringLiteral("profile")));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// A kept group goes with the character it is anchored to, and only with it.
void tst_Kept::deletingTheAnchorDeletesIt()
{
    QTextDocument doc;
    QVERIFY(rtf::readRtf(readFile(fixturePath(QStringLiteral("footnote.rtf"))), doc).ok());
    QTextCursor c(doc.firstBlock());
    const QString text = doc.firstBlock().text();
    const qsizetype mark = text.indexOf(QStringLiteral("note1")) + 4;
    QVERIFY2(mark > 4, qPrintable(text));
    c.setPosition(doc.firstBlock().position() + int(mark));
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    QCOMPARE(c.selectedText(), QStringLiteral("1"));
    c.removeSelectedText();
    const QByteArray saved = rtf::writeRtf(doc, areaOptions());
    QVERIFY2(!saved.contains("\\footnote") && !saved.contains("\\chftn"), saved.constData());
    QVERIFY(saved.contains("Text with a note and more text."));
}

void tst_Kept::shownWhereQtCan_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("property");
    QTest::addColumn<QVariant>("expected");
    const auto text = [](const char *words) {
        return QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\f0 a{") + words + " X}b\\par}";
    };
    QTest::newRow("caps-as-all-uppercase") << text("\\caps") << int(QTextFormat::FontCapitalization)
                                           << QVariant(int(QFont::AllUppercase));
    QTest::newRow("small-caps") << text("\\scaps") << int(QTextFormat::FontCapitalization) << QVariant(int(QFont::SmallCaps));
    QTest::newRow("caps-off-again") << text("\\caps\\caps0") << int(QTextFormat::FontCapitalization)
                                    << QVariant(int(QFont::MixedCase));
    QTest::newRow("expanded-in-quarter-points") << text("\\expnd6") << int(QTextFormat::FontLetterSpacing) << QVariant(2.0);
    QTest::newRow("expanded-in-twips") << text("\\expndtw30") << int(QTextFormat::FontLetterSpacing) << QVariant(2.0);
    QTest::newRow("condensed") << text("\\expndtw-15") << int(QTextFormat::FontLetterSpacing) << QVariant(-1.0);
    QTest::newRow("horizontal-scale-as-stretch") << text("\\charscalex80") << int(QTextFormat::FontStretch) << QVariant(80);
    QTest::newRow("double-underline-drawn-single") << text("\\uldb") << int(QTextFormat::TextUnderlineStyle)
                                                   << QVariant(int(QTextCharFormat::SingleUnderline));
    QTest::newRow("double-underline-kept-as-its-word") << text("\\uldb") << rtf::UnderlineKindProperty << QVariant(QByteArray("uldb"));
    QTest::newRow("thick-dotted-underline-drawn-dotted") << text("\\ulthd") << int(QTextFormat::TextUnderlineStyle)
                                                         << QVariant(int(QTextCharFormat::DotLine));
    QTest::newRow("double-strike-drawn-struck") << text("\\striked1") << int(QTextFormat::FontStrikeOut) << QVariant(true);
    QTest::newRow("language-kept") << text("\\lang1049") << rtf::KeptCharProperty << QVariant(QByteArray("\\lang1049"));
    QTest::newRow("a-later-language-replaces-the-earlier") << text("\\lang1033\\noproof\\lang1049") << rtf::KeptCharProperty
                                                           << QVariant(QByteArray("\\noproof\\lang1049"));
    QTest::newRow("revision-ids-not-kept") << text("\\insrsid123\\charrsid5") << rtf::KeptCharProperty << QVariant();
}

// Kept character words that Qt can draw are drawn, on the characters they cover only.
void tst_Kept::shownWhereQtCan()
{
    QFETCH(QByteArray, rtf);
    QFETCH(int, property);
    QFETCH(QVariant, expected);
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    QCOMPARE(doc.toPlainText(), QStringLiteral("aXb"));
    QTextCursor c(&doc);
    c.setPosition(2);
    const QTextCharFormat x = c.charFormat();
    if (expected.typeId() == QMetaType::Double)
        QCOMPARE(x.doubleProperty(property), expected.toDouble());
    else
        QCOMPARE(x.property(property), expected);
    c.setPosition(1);
    QVERIFY2(!c.charFormat().hasProperty(rtf::KeptCharProperty) && !c.charFormat().hasProperty(QTextFormat::FontCapitalization),
             "the text before the group took its words");
    if (property == int(QTextFormat::FontLetterSpacing))
        QCOMPARE(x.fontLetterSpacingType(), QFont::AbsoluteSpacing);
}

void tst_Kept::rightToLeftParagraph()
{
    QTextDocument doc;
    QVERIFY(rtf::readRtf("{\\rtf1\\ansi\\pard\\rtlpar\\qr abc\\par\\pard\\ltrpar def\\par}", doc).ok());
    QCOMPARE(doc.firstBlock().blockFormat().layoutDirection(), Qt::RightToLeft);
    QCOMPARE(doc.lastBlock().blockFormat().layoutDirection(), Qt::LeftToRight);
    QByteArray saved = rtf::writeRtf(doc, areaOptions());
    QCOMPARE(count(saved, "\\rtlpar"), 1);
    QCOMPARE(count(saved, "\\ltrpar"), 1);
    QVERIFY2(saved.indexOf("\\rtlpar") < saved.indexOf("abc") && saved.indexOf("\\ltrpar") > saved.indexOf("abc"), saved.constData());
}

// Opening replaces what the document kept of the file before, as it replaces its text.
void tst_Kept::aSecondReadKeepsNothingOfTheFirst()
{
    QTextDocument doc;
    QVERIFY(rtf::readRtf(readFile(fixturePath(QStringLiteral("page-setup.rtf"))), doc).ok());
    QVERIFY(rtf::writeRtf(doc, areaOptions()).contains("\\paperw16838"));
    QVERIFY(rtf::readRtf("{\\rtf1\\ansi plain\\par}", doc).ok());
    const QByteArray saved = rtf::writeRtf(doc, areaOptions());
    QVERIFY2(!saved.contains("\\paperw") && !saved.contains("Times New Roman") && saved.contains("\\ansicpg1251"), saved.constData());
}

namespace {

// The text LibreOffice hides, in reading order: what the spans of a style it does not display hold.
QStringList hiddenText(const QString &odf)
{
    std::set<QString> hiddenStyles;
    static const QRegularExpression style(
        QStringLiteral("<style:style style:name=\"([^\"]+)\"[^>]*>\\s*<style:text-properties[^>]*text:display=\"none\""));
    for (auto it = style.globalMatch(odf); it.hasNext();)
        hiddenStyles.insert(it.next().captured(1));
    QStringList out;
    static const QRegularExpression span(QStringLiteral("<text:span text:style-name=\"([^\"]+)\">(.*?)</text:span>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    for (auto it = span.globalMatch(odf.mid(odf.indexOf(QLatin1String("<office:body")))); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (hiddenStyles.count(m.captured(1)))
            out << m.captured(2).remove(tag);
    }
    return out;
}

} // namespace

// Hidden text is no text of the editing area, and it stays where it was, hidden, in what Save
// writes; deleting the character it follows deletes it.
void tst_Kept::keptColourNumbersNameTheFilesColours_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QByteArray>("shading");
    QTest::addColumn<QByteArray>("border");
    QTest::addColumn<QColor>("shaded");
    QTest::addColumn<QColor>("line");
    const QByteArray automaticFirst = "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green160\\blue0;}";
    const QByteArray navyFirst = "{\\colortbl\\red0\\green0\\blue128;\\red255\\green0\\blue0;\\red0\\green160\\blue0;}";
    QTest::newRow("entry 0 automatic") << automaticFirst << QByteArray("\\cbpat2") << QByteArray("\\brdrcf1")
                                       << QColor(0, 160, 0) << QColor(255, 0, 0);
    QTest::newRow("entry 0 a colour") << navyFirst << QByteArray("\\cbpat2") << QByteArray("\\brdrcf1")
                                      << QColor(0, 160, 0) << QColor(255, 0, 0);
    // A border's 0 is the entry; a shading's 0 is none, whatever the entry holds.
    QTest::newRow("entry 0 a colour, named by 0") << navyFirst << QByteArray("\\cbpat0") << QByteArray("\\brdrcf0")
                                                  << QColor() << QColor(0, 0, 128);
}

// The colours kept paragraph words name are the file's, in the document read and after a save,
// which writes a colour table of its own, with the text's colours in the order the text uses them.
void tst_Kept::keptColourNumbersNameTheFilesColours()
{
    QFETCH(QByteArray, table);
    QFETCH(QByteArray, shading);
    QFETCH(QByteArray, border);
    QFETCH(QColor, shaded);
    QFETCH(QColor, line);
    const QByteArray rtf = "{\\rtf1\\ansi" + table + "\\pard" + shading + " Shaded\\par\\pard\\brdrb\\brdrs" + border
        + " Underlined\\par\\pard{\\cf2 first} {\\cf1 second} text\\par}";
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    for (int pass = 0; pass < 2; ++pass) {
        const QString when = pass ? QStringLiteral("after a save") : QStringLiteral("as read");
        const auto kept = [&](int n) {
            return rtf::paragraphBorders(doc.findBlockByNumber(n).blockFormat().property(rtf::KeptParagraphProperty).toByteArray());
        };
        QVERIFY2(rtf::shadingColor(doc, kept(0)) == shaded,
                 qPrintable(when + QStringLiteral(": shading %1").arg(rtf::shadingColor(doc, kept(0)).name())));
        QVERIFY2(kept(1).bottom.style != rtf::BorderSide::None, qPrintable(when));
        QVERIFY2(rtf::documentColor(doc, kept(1).bottom.color) == line,
                 qPrintable(when + QStringLiteral(": border %1").arg(rtf::documentColor(doc, kept(1).bottom.color).name())));
        const QByteArray saved = rtf::writeRtf(doc, areaOptions());
        QVERIFY(rtf::readRtf(saved, doc).ok());
    }
}

void tst_Kept::hiddenTextIsNotShown()
{
    QTextDocument doc;
    QVERIFY(rtf::readRtf(readFile(fixturePath(QStringLiteral("hidden.rtf"))), doc).ok());
    const QString shown = doc.toPlainText();
    for (const char *hidden : {"secret", "hidden end", "hidden start", "A whole", "hidden in", "hidden after"})
        QVERIFY2(!shown.contains(QLatin1String(hidden)), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("Shown  and shown.\nJoined  to this.\n shown after a hidden link.\n")), qPrintable(shown));

    QByteArray saved = rtf::writeRtf(doc, areaOptions());
    saved.replace("\r\n", "");
    QVERIFY2(saved.contains("Shown}{\\f0\\fs24  {\\plain\\v\\f1\\b\\cf1 secret words}}"), saved.constData());
    QVERIFY2(saved.contains("{\\plain\\v\\f0 hidden end}{\\pard\\qc\\plain\\v\\f0\\par}{\\plain\\v\\f0 hidden start}"),
             saved.constData());

    // The space after "Shown" is what the hidden words follow.
    QTextCursor c(doc.firstBlock());
    c.setPosition(5);
    c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    QCOMPARE(c.selectedText(), QStringLiteral(" "));
    c.removeSelectedText();
    saved = rtf::writeRtf(doc, areaOptions());
    QVERIFY2(!saved.contains("secret words") && saved.contains("hidden end"), saved.constData());

    // A paragraph's own mark is written shown outside tables: hidden, it would join its
    // paragraph to the next one when read back.
    QTextDocument marks;
    QTextCursor m(&marks);
    m.insertText(QStringLiteral("a"));
    QTextCharFormat hidden;
    hidden.setProperty(rtf::HiddenProperty, true);
    m.setBlockCharFormat(hidden);
    m.insertBlock();
    m.insertText(QStringLiteral("b"));
    QTextDocument back;
    QVERIFY(rtf::readRtf(rtf::writeRtf(marks, areaOptions()), back).ok());
    QCOMPARE(back.toPlainText(), QStringLiteral("a\nb"));
}

void tst_Kept::hiddenTextSavesTheSameTwice_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArrayList>("written"); // what the saved file holds of it, if anything is asked
    const auto doc = [](const char *body) {
        return QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Wingdings;}}\\pard\\f0 ") + body + "}";
    };
    QTest::newRow("a hidden symbol field") << doc("a{\\v{\\field{\\*\\fldinst SYMBOL 74 \\\\f \"Wingdings\"}{\\fldrslt}}}b\\par")
                                          << QStringLiteral("ab") << QByteArrayList();
    QTest::newRow("a page break before a hidden paragraph") << doc("a\\par\\page\\v b\\par\\v0 c\\par")
                                                           << QStringLiteral("a\nc") << QByteArrayList();
    QTest::newRow("a page break before hidden paragraphs and a table")
        << doc("a\\par\\page\\v b\\par\\v0\\trowd\\cellx1000\\pard\\intbl c\\par\\pard\\intbl e\\cell\\row\\pard d\\par")
        << QStringLiteral("a\nc\ne\nd") << QByteArrayList();
    QTest::newRow("a hidden marker of numbering not understood")
        << doc("\\v{\\pntext\\f0 1.\\tab}{\\*\\pn\\pnlvlbody\\pnstart1\\pndec\\ls3\\ilvl0{\\pntxta .}}\\ls3\\ilvl0 A\\par\\v0 b\\par")
        << QStringLiteral("1.\tb") << QByteArrayList();
    // A hidden symbol field stays in the link whose result it stands in, and the colours its
    // bytes name are the file's, whose colour table's entry 0 is a colour here.
    QTest::newRow("a hidden symbol field in a link's result")
        << doc("a{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt{\\v{\\field{\\*\\fldinst SYMBOL 65}}}b}}c\\par")
        << QStringLiteral("abc") << QByteArrayList{"HYPERLINK \"u\"}}{\\fldrslt{\\plain\\v\\f0{\\field{\\*\\fldinst SYMBOL 65}}}}"};
    QTest::newRow("a hidden symbol field naming a colour")
        << doc("{\\colortbl\\red255\\green0\\blue0;\\red0\\green0\\blue255;}a{\\v{\\field{\\*\\fldinst SYMBOL 65}{\\fldrslt\\cf1 }}}b\\par")
        << QStringLiteral("ab")
        << QByteArrayList{"{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}", "\\fldinst SYMBOL 65}{\\fldrslt\\cf2}"};
    // Every run restates its words after \plain; past the budget for kept words, later runs would
    // lose theirs, and a second read, of a longer file, less of them.
    QByteArray runs;
    for (int i = 0; i < 3000; ++i)
        runs += "{\\plain\\v\\lang1036\\langfe1036\\langnp1036\\langfenp1036\\alang1025\\ltrch x}";
    QTest::newRow("hidden words restated after every plain") << doc("a" + runs + "b\\par") << QStringLiteral("ab") << QByteArrayList();
}

// What hidden text becomes is read back as it was written: a second save gives the same bytes.
void tst_Kept::hiddenTextSavesTheSameTwice()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, shown);
    QFETCH(QByteArrayList, written);
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    QCOMPARE(doc.toPlainText(), shown);
    const QByteArray saved = rtf::writeRtf(doc, areaOptions());
    for (const QByteArray &w : written)
        QVERIFY2(saved.contains(w), saved.constData());
    QTextDocument again;
    QVERIFY(rtf::readRtf(saved, again).ok());
    QCOMPARE(again.toPlainText(), shown);
    QCOMPARE(rtf::writeRtf(again, areaOptions()), saved);
    QCOMPARE(count(saved, "\\alang1025\\ltrch x}"), count(rtf, "\\alang1025\\ltrch x}"));
}

void tst_Kept::libreOfficeHidesWhatWasHidden()
{
    if (!m_converted)
        convertAll();
    if (!m_conversionError.isEmpty())
        QSKIP(qPrintable(m_conversionError));
    const QString original = QString::fromUtf8(readFile(m_dir.filePath(QStringLiteral("out/hidden-text-original.fodt"))));
    const QString saved = QString::fromUtf8(readFile(m_dir.filePath(QStringLiteral("out/hidden-text-saved.fodt"))));
    QVERIFY2(!original.isEmpty() && !saved.isEmpty(), "LibreOffice converted neither the original nor what we saved");
    const QStringList before = hiddenText(original);
    QCOMPARE(before.size(), 7);
    QCOMPARE(hiddenText(saved), before);
}

// Kept RTF names fonts and colours by the numbers of its own document's tables: pasted into
// another document, the numbers become that document's, whose tables gain what they lack, and
// style numbers, which would name the target's other styles, go.
void tst_Kept::pastedKeptRtfTakesTheTargetsNumbers()
{
    QByteArray saved = pastedIntoTarget();
    QTextDocument again;
    QVERIFY(rtf::readRtf(saved, again).ok());
    QCOMPARE(rtf::writeRtf(again, areaOptions()), saved);
    saved.replace("\r\n", "");
    // Courier New is the target's \f2 and blue its colour 3, after the two it had; Times New
    // Roman, which only the text names, does not join the target's own table.
    QVERIFY2(saved.contains("{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fswiss\\fcharset0 Tahoma;}{\\f2\\fmodern\\fcharset0 Courier New;}")
                 && saved.count("Courier New") == 1,
             saved.constData());
    QVERIFY2(saved.contains("{\\colortbl;\\red0\\green128\\blue0;\\red255\\green0\\blue0;\\red0\\green0\\blue255;"),
             saved.constData());
    QVERIFY2(saved.contains("{\\plain\\v\\f2\\cf3 hidden blue courier}"), saved.constData());
    QVERIFY2(saved.contains("{\\footnote\\pard\\plain\\f2\\fs20\\cf3{\\super\\chftn} Blue courier note.}"), saved.constData());
    QVERIFY2(saved.contains("{\\s1\\f0\\fs40\\b Big Heading;}") && !saved.contains("Note Text"), saved.constData());

    // Within one document the stylesheet is the same: the pasted emphasis keeps its style (the
    // heading's paragraph joins the one pasted into, as Qt pastes). Into a document without a
    // stylesheet, the pasted one comes along.
    QTextDocument styled, plain;
    QVERIFY(rtf::readRtf(readFile(fixturePath(QStringLiteral("stylesheet.rtf"))), styled).ok());
    const QTextBlock body = styled.firstBlock().next();
    paste(styled, 0, body.position() + body.length() - 1, styled, styled.characterCount() - 1);
    const QByteArray same = rtf::writeRtf(styled, areaOptions());
    QCOMPARE(count(same, "\\cs10 emphasis"), 2);
    // The same, where the copy's stylesheet is written otherwise than the file's (line ends, a
    // space before a backslash).
    QTextDocument spaced;
    QVERIFY(rtf::readRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\stylesheet{\\s0 Normal;}\r\n{\\*\\cs10 \\i Emphasis;}}"
                         "\\pard\\plain a {\\cs10 \\i emphasis} b\\par}",
                         spaced).ok());
    paste(spaced, 0, spaced.characterCount() - 1, spaced, spaced.characterCount() - 1);
    QCOMPARE(count(rtf::writeRtf(spaced, areaOptions()), "\\cs10 emphasis"), 2);
    paste(styled, 0, body.position() + body.length() - 1, plain, 0);
    const QByteArray taken = rtf::writeRtf(plain, areaOptions());
    QVERIFY2(taken.contains("{\\s1\\sb240\\sa60\\keepn\\f1\\fs32\\b\\sbasedon0\\snext0 heading 1;}")
                 && count(taken, "\\cs10 emphasis") == 1,
             taken.constData());
}

void tst_Kept::libreOfficeSeesPastedKeptRtfAlike()
{
    if (!m_converted)
        convertAll();
    if (!m_conversionError.isEmpty())
        QSKIP(qPrintable(m_conversionError));
    const QString original = QString::fromUtf8(readFile(m_dir.filePath(QStringLiteral("out/paste-source-original.fodt"))));
    const QString saved = QString::fromUtf8(readFile(m_dir.filePath(QStringLiteral("out/paste-saved.fodt"))));
    QVERIFY2(!original.isEmpty() && !saved.isEmpty(), "LibreOffice converted neither the original nor what we saved");
    // In the original the note's face comes from its paragraph style, which the paste drops:
    // the face is then the span's own.
    const QString blue = QStringLiteral("Courier New #0000ff");
    QCOMPARE(lookOfSpan(original, QStringLiteral("hidden blue courier")), blue);
    QCOMPARE(lookOfSpan(saved, QStringLiteral("hidden blue courier")), blue);
    QVERIFY(original.contains(QLatin1String("<style:style style:name=\"Note_20_Text\"")));
    QCOMPARE(lookOfSpan(original, QStringLiteral("Blue courier note.")), QStringLiteral(" #0000ff"));
    QCOMPARE(lookOfSpan(saved, QStringLiteral("Blue courier note.")), blue);
    QCOMPARE(hiddenText(saved), hiddenText(original));
}

void tst_Kept::pastedNoteMarkIsANoteOfItsOwn_data()
{
    QTest::addColumn<bool>("markOnly");
    QTest::addColumn<int>("where"); // from the mark: -1 before it, 1 after it, 0 the document's end
    QTest::addColumn<QString>("shown");
    const QString last = QStringLiteral("\nLast paragraph.");
    QTest::newRow("mark pasted right after itself") << true << 1 << QStringLiteral("Text with a note12 and more text.") + last;
    QTest::newRow("mark pasted right before itself") << true << -1 << QStringLiteral("Text with a note12 and more text.") + last;
    QTest::newRow("mark pasted at the end") << true << 0 << QStringLiteral("Text with a note1 and more text.") + last + u'2';
    QTest::newRow("words with the mark pasted after them")
        << false << 1 << QStringLiteral("Text with a note1note2 and more text.") + last;
}

// A note's mark copied and pasted brings a note of its own, as Word does: two marks, two notes,
// each written once, however close the copy lands.
void tst_Kept::pastedNoteMarkIsANoteOfItsOwn()
{
    QFETCH(bool, markOnly);
    QFETCH(int, where);
    QFETCH(QString, shown);
    QTextDocument doc;
    QVERIFY(rtf::readRtf(readFile(fixturePath(QStringLiteral("footnote.rtf"))), doc).ok());
    const int mark = int(doc.toPlainText().indexOf(QStringLiteral("note1")) + 4);
    const int start = markOnly ? mark : mark - 4, end = mark + 1;
    const int at = where < 0 ? start : where > 0 ? end : doc.characterCount() - 1;
    paste(doc, start, end, doc, at);
    const QByteArray saved = rtf::writeRtf(doc, areaOptions());
    QByteArray flat = saved;
    flat.replace("\r\n", "");
    QCOMPARE(count(flat, "\\chftn{\\footnote"), 2);
    QCOMPARE(count(flat, "The footnote says this."), 2);
    QTextDocument again;
    QVERIFY(rtf::readRtf(saved, again).ok());
    QCOMPARE(again.toPlainText(), shown); // read back, the second mark is numbered 2
    QCOMPARE(rtf::writeRtf(again, areaOptions()), saved);

    // A copy that starts inside a longer mark brings no note.
    QTextDocument tenth;
    QVERIFY(rtf::readRtf("{\\rtf1\\ansi\\ftnstart10 a\\chftn{\\footnote\\chftn  Tenth.} b\\par}", tenth).ok());
    QCOMPARE(tenth.toPlainText(), QStringLiteral("a10 b"));
    paste(tenth, 2, 3, tenth, 5);
    QCOMPARE(count(rtf::writeRtf(tenth, areaOptions()), "Tenth."), 1);
}

LISTRON_TEST_GUILESS_MAIN(tst_Kept)
#include "tst_kept.moc"
