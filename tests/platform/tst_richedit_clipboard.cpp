#include "common/files.h"
#include "common/testmain.h"
#include "platform/trichedit.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextImageFormat>
#include <QUrl>

namespace {

using MimeParts = QList<std::pair<QString, QByteArray>>;

const QString Rtf = QStringLiteral("text/rtf");
const QString AppRtf = QStringLiteral("application/rtf");
const QString Html = QStringLiteral("text/html");
const QString Text = QStringLiteral("text/plain");

/// What a character looks like once the area's font fills in what it leaves unset.
struct Look
{
    QString family;
    qreal size = 0;
    bool bold = false;
    bool italic = false;
    bool operator==(const Look &) const = default;
};

QDebug operator<<(QDebug d, const Look &l)
{
    QDebugStateSaver saver(d);
    return d.nospace() << "Look(" << l.family << ", " << l.size << "pt, bold " << l.bold << ", italic " << l.italic << ")";
}

Look lookAt(const QTextDocument &doc, int position, const QFont &area)
{
    QTextCursor c(const_cast<QTextDocument *>(&doc));
    c.setPosition(position + 1);
    const QTextCharFormat f = c.charFormat();
    Look l;
    const QStringList families = f.fontFamilies().toStringList();
    l.family = families.isEmpty() ? area.family() : families.first();
    l.size = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : area.pointSizeF();
    l.bold = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() >= QFont::Bold : area.bold();
    l.italic = f.hasProperty(QTextFormat::FontItalic) ? f.fontItalic() : area.italic();
    return l;
}

TFont areaFont()
{
    TFont f;
    f.Name = QStringLiteral("Liberation Serif");
    f.setSize(14);
    return f;
}

// "Привет" in the area's font, " жирный" bold, a second paragraph, centred, "курсив 20" italic at
// 20 pt in Liberation Mono.
void fill(TRichEdit &edit)
{
    edit.setFont(areaFont());
    QTextCursor c(edit.document());
    c.insertText(QStringLiteral("Привет"));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    c.insertText(QStringLiteral(" жирный"), bold);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    c.insertBlock(centred);
    QTextCharFormat italic;
    italic.setFontItalic(true);
    italic.setFontPointSize(20);
    italic.setFontFamilies({QStringLiteral("Liberation Mono")});
    c.insertText(QStringLiteral("курсив 20"), italic);
}

void select(TRichEdit &edit, int from, int to)
{
    QTextCursor c(edit.document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    edit.setTextCursor(c);
}

QMimeData *mime(const MimeParts &parts)
{
    auto *data = new QMimeData;
    for (const auto &[type, bytes] : parts)
        data->setData(type, bytes);
    return data;
}

QByteArray longFixture()
{
    return QByteArrayLiteral("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\froman Liberation Serif;}"
                             "{\\f1\\fmodern Liberation Mono;}}\\f0\\fs24 a{\\b\\f1\\fs40 B}c\\par}");
}

// Sends a drag over the area and drops it there; true when the area took the drop.
bool drop(TRichEdit &edit, QMimeData *data, const QPoint &at)
{
    QWidget *target = edit.viewport();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    const bool entered = enter.isAccepted() && move.isAccepted();
    QDropEvent dropped(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    return entered && dropped.isAccepted();
}

} // namespace

class TestRichEditClipboard : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void copyOffersTheSelectionAsSaveWritesIt_data();
    void copyOffersTheSelectionAsSaveWritesIt();
    void copiedRtfIsReadByAbiWord();
    void pastePrefersRtfThenHtmlThenText_data();
    void pastePrefersRtfThenHtmlThenText();
    void pastedHtmlKeepsWhatADocumentKeeps();
    void copiedPictureIsPastedWhole();
    void areaLoadsNoFileForAPicture_data();
    void areaLoadsNoFileForAPicture();
    void drops_data();
    void drops();
    void copiedNoteMarkBringsANoteOfItsOwn();
};

void TestRichEditClipboard::cleanup()
{
    QApplication::clipboard()->clear();
}

void TestRichEditClipboard::copyOffersTheSelectionAsSaveWritesIt_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("whole document") << 0 << 23;
    QTest::newRow("inside a paragraph, the area's font") << 1 << 5;
    QTest::newRow("across the paragraph mark") << 8 << 20;
    QTest::newRow("across the paragraph mark to the end") << 8 << 23;
    QTest::newRow("bold word only") << 7 << 13;
}

void TestRichEditClipboard::copyOffersTheSelectionAsSaveWritesIt()
{
    QFETCH(int, from);
    QFETCH(int, to);
    TRichEdit edit;
    fill(edit);
    QCOMPARE(edit.document()->characterCount(), 24);
    select(edit, from, to);
    edit.copy();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    QVERIFY(data);
    const QByteArray rtf = data->data(Rtf);
    QVERIFY2(rtf::isRtf(rtf), rtf.left(80).constData());
    QCOMPARE(data->data(AppRtf), rtf);
    const QString selected = edit.textCursor().selection().toPlainText();
    QCOMPARE(data->text(), selected);
    if (from == 0 && to == 23)
        QCOMPARE(rtf, rtf::writeRtf(*edit.document(), edit.writeOptions()));

    // Each character looks as it did, the area's font included, read back from the RTF and from
    // the HTML alike, by documents that know nothing of the area.
    QTextDocument fromRtf, fromHtml;
    QVERIFY(rtf::readRtf(rtf, fromRtf).ok());
    fromHtml.setHtml(data->html());
    QCOMPARE(fromRtf.toPlainText(), selected);
    QCOMPARE(fromHtml.toPlainText(), selected);
    const QFont area = edit.Font().toQFont();
    for (int i = 0; i < selected.size(); ++i) {
        const Look expected = lookAt(*edit.document(), from + i, area);
        QCOMPARE(lookAt(fromRtf, i, fromRtf.defaultFont()), expected);
        QCOMPARE(lookAt(fromHtml, i, fromHtml.defaultFont()), expected);
    }
    // A paragraph copied up to its end keeps its alignment.
    if (to == 23) {
        QCOMPARE(fromRtf.lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(fromHtml.lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
}

void TestRichEditClipboard::copiedRtfIsReadByAbiWord()
{
    const QString abiword = QStandardPaths::findExecutable(QStringLiteral("abiword"));
    if (abiword.isEmpty())
        QSKIP("AbiWord is not installed (scripts/deps.sh test installs it): no independent reader to check our RTF with");
    TRichEdit edit;
    fill(edit);
    select(edit, 7, 20);
    edit.copy();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("copied.rtf"));
    const QString out = dir.filePath(QStringLiteral("copied.txt"));
    QVERIFY(testing::writeBytes(in, QApplication::clipboard()->mimeData()->data(Rtf)));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // AbiWord keeps its settings under the home folder; it gets one of its own.
    env.insert(QStringLiteral("HOME"), dir.path());
    p.setProcessEnvironment(env);
    p.start(abiword, {QStringLiteral("--to=txt"), QStringLiteral("-o"), out, in});
    QVERIFY2(p.waitForFinished(120000), "AbiWord did not finish within two minutes");
    QCOMPARE(p.exitCode(), 0);
    const QString text = QString::fromUtf8(testing::readBytes(out)).trimmed();
    QCOMPARE(text.split(QLatin1Char('\n')), QStringList({QStringLiteral("жирный"), QStringLiteral("курсив")}));
}

void TestRichEditClipboard::pastePrefersRtfThenHtmlThenText_data()
{
    QTest::addColumn<MimeParts>("parts");
    QTest::addColumn<QStringList>("blocks");
    QTest::addColumn<Look>("second"); // the look of the pasted text's second character

    const QByteArray html = QByteArrayLiteral("<p>h<i style=\"font-family:'Liberation Mono'; font-size:20pt\">I</i>h</p>");
    const QByteArray text = QByteArrayLiteral("t\r\nT\rt");
    const QFont area = areaFont().toQFont();
    const Look rtfBold{QStringLiteral("Liberation Mono"), 20, true, false};
    const Look htmlItalic{QStringLiteral("Liberation Mono"), 20, false, true};
    const Look plain{area.family(), area.pointSizeF(), false, false};

    QTest::newRow("rtf alone, text/rtf") << MimeParts{{Rtf, longFixture()}} << QStringList{"xaBcy"} << rtfBold;
    QTest::newRow("rtf alone, application/rtf") << MimeParts{{AppRtf, longFixture()}} << QStringList{"xaBcy"} << rtfBold;
    QTest::newRow("rtf before html and text")
        << MimeParts{{Html, html}, {Text, text}, {Rtf, longFixture()}} << QStringList{"xaBcy"} << rtfBold;
    QTest::newRow("html before text") << MimeParts{{Text, text}, {Html, html}} << QStringList{"xhIhy"} << htmlItalic;
    QTest::newRow("rtf that is not rtf gives way to html")
        << MimeParts{{Rtf, "plain words"}, {Html, html}} << QStringList{"xhIhy"} << htmlItalic;
    QTest::newRow("text alone, every line end") << MimeParts{{Text, text}} << QStringList{"xt", "T", "ty"} << plain;
    QTest::newRow("text alone, an object mark in it is nothing")
        << MimeParts{{Text, "\xEF\xBF\xBCt\xEF\xBF\xBCT"}} << QStringList{"xtTy"} << plain;
}

void TestRichEditClipboard::pastePrefersRtfThenHtmlThenText()
{
    QFETCH(MimeParts, parts);
    QFETCH(QStringList, blocks);
    QFETCH(Look, second);
    TRichEdit edit;
    edit.setFont(areaFont());
    edit.setText(QStringLiteral("xSELy"));
    select(edit, 1, 4);
    QApplication::clipboard()->setMimeData(mime(parts));
    QVERIFY(edit.canPaste());
    edit.paste();
    QCOMPARE(testing::blockTexts(*edit.document()), blocks);
    QCOMPARE(lookAt(*edit.document(), 2, edit.Font().toQFont()), second);
    // The paste replaced the selection as one step.
    edit.undo();
    QCOMPARE(edit.Text(), QStringLiteral("xSELy"));
}

void TestRichEditClipboard::pastedHtmlKeepsWhatADocumentKeeps()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("picture.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));
    const QString url = QUrl::fromLocalFile(picture).toString();
    const QString html = QStringLiteral("<p>a<img src=\"%1\">b<img src=\"picture.png\">c</p>"
                                        "<table><tr><td>one</td><td>two</td></tr></table><p>end&#xFFFC;</p>")
                             .arg(url);
    TRichEdit edit;
    auto *data = new QMimeData;
    data->setHtml(html);
    data->setText(QStringLiteral("plain"));
    QApplication::clipboard()->setMimeData(data);
    edit.paste();

    const QString text = edit.document()->toRawText();
    QVERIFY2(!text.contains(QChar::ObjectReplacementCharacter), qPrintable(text));
    // Table cells become paragraphs; the table leaves its empty paragraph behind.
    QCOMPARE(testing::blockTexts(*edit.document()).join(u'|'), QStringLiteral("abc|one|two||end"));
    for (QTextBlock b = edit.document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            QVERIFY(!it.fragment().charFormat().isImageFormat());
    const QByteArray saved = rtf::writeRtf(*edit.document(), edit.writeOptions());
    QVERIFY2(!saved.contains("65532") && !saved.contains("\\pict"), saved.constData());
}

void TestRichEditClipboard::copiedPictureIsPastedWhole()
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("picture.rtf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\\rtf1 a{\\pict\\picwgoal900\\pichgoal600\\pngblip " + png.toHex() + "}b}");
    file.close();
    TRichEdit from;
    from.Lines().LoadFromFile(file.fileName());
    from.selectAll();
    from.copy();
    TRichEdit to;
    to.paste();
    QCOMPARE(to.document()->toRawText(), u'a' + QString(QChar::ObjectReplacementCharacter) + u'b');
    QTextCursor c(to.document());
    c.setPosition(2);
    const QTextImageFormat f = c.charFormat().toImageFormat();
    QVERIFY(f.isValid());
    QCOMPARE(QSizeF(f.width(), f.height()), QSizeF(60, 40));
    QCOMPARE(to.document()->resource(QTextDocument::ImageResource, QUrl(f.name())).value<QImage>().size(), QSize(6, 4));
    const QByteArray saved = rtf::writeRtf(*to.document(), to.writeOptions());
    QVERIFY2(saved.contains(png.toHex().left(64)), saved.constData());
}

void TestRichEditClipboard::areaLoadsNoFileForAPicture_data()
{
    QTest::addColumn<bool>("opened");
    QTest::newRow("the area's first document") << false;
    QTest::newRow("an opened file's document") << true;
}

// Whatever an image in the area is named, its picture comes from the document alone.
void TestRichEditClipboard::areaLoadsNoFileForAPicture()
{
    QFETCH(bool, opened);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("picture.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));
    TRichEdit edit;
    if (opened) {
        const QString file = dir.filePath(QStringLiteral("a.rtf"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("{\\rtf1 a}") > 0);
        f.close();
        edit.Lines().LoadFromFile(file);
    }
    QTextDocument *doc = edit.document();
    for (const QUrl &url : {QUrl::fromLocalFile(picture), QUrl(QStringLiteral("picture.png"))}) {
        doc->setBaseUrl(QUrl::fromLocalFile(dir.path() + u'/'));
        QVERIFY2(!doc->resource(QTextDocument::ImageResource, url).isValid(), qPrintable(url.toString()));
    }
}

void TestRichEditClipboard::drops_data()
{
    QTest::addColumn<MimeParts>("parts");
    QTest::addColumn<bool>("withFileUrl");
    QTest::addColumn<QString>("result");
    QTest::newRow("a file is refused") << MimeParts{} << true << QStringLiteral("ab");
    QTest::newRow("a file with its path as text is refused")
        << MimeParts{{Text, "/tmp/some file.rtf"}} << true << QStringLiteral("ab");
    QTest::newRow("text goes in where it is dropped") << MimeParts{{Text, "T"}} << false << QStringLiteral("aTb");
    QTest::newRow("rtf goes in as a paste would") << MimeParts{{Rtf, longFixture()}} << false << QStringLiteral("aaBcb");
}

void TestRichEditClipboard::drops()
{
    QFETCH(MimeParts, parts);
    QFETCH(bool, withFileUrl);
    QFETCH(QString, result);
    TRichEdit edit;
    edit.resize(300, 200);
    edit.setText(QStringLiteral("ab"));
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QTextCursor between(edit.document());
    between.setPosition(1);
    const QPoint at = edit.cursorRect(between).center();

    std::unique_ptr<QMimeData> data(mime(parts));
    if (withFileUrl)
        data->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/some file.rtf"))});
    const bool taken = drop(edit, data.get(), at);
    QCOMPARE(taken, !withFileUrl);
    QCOMPARE(edit.Text(), result);
    QCOMPARE(edit.document()->isUndoAvailable(), !withFileUrl);
}

// The area's copy and paste bring a note's mark with a note of its own, even right beside the
// mark it was copied from, and the note's font is the one it had in the other area's document.
void TestRichEditClipboard::copiedNoteMarkBringsANoteOfItsOwn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString from = dir.filePath(QStringLiteral("note.rtf")), to = dir.filePath(QStringLiteral("other.rtf"));
    QVERIFY(testing::writeBytes(from, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fmodern Courier New;}}"
                                      "\\pard\\f0 Text{\\super\\chftn{\\footnote\\pard\\plain\\f1{\\super\\chftn} Note.}} more.\\par}"));
    QVERIFY(testing::writeBytes(to, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\f0 Other.\\par}"));
    TRichEdit edit;
    edit.Lines().LoadFromFile(from);
    select(edit, 4, 5);
    edit.copy();
    select(edit, 5, 5);
    edit.paste();
    QCOMPARE(edit.document()->toPlainText(), QStringLiteral("Text11 more."));
    QByteArray saved = rtf::writeRtf(*edit.document(), edit.writeOptions());
    saved.replace("\r\n", "");
    QCOMPARE(saved.count("\\chftn{\\footnote\\pard\\plain\\f1{\\super\\chftn} Note.}"), 2);

    TRichEdit other;
    other.Lines().LoadFromFile(to);
    select(other, 6, 6);
    other.paste();
    saved = rtf::writeRtf(*other.document(), other.writeOptions());
    saved.replace("\r\n", "");
    // Courier New joins the other document's own table, and the note names it by its number there.
    const QRegularExpressionMatch courier
        = QRegularExpression(QStringLiteral("\\{\\\\f(\\d+)[^;{}]* Courier New;\\}")).match(QString::fromLatin1(saved));
    QVERIFY2(courier.hasMatch() && saved.count("Courier New") == 1, saved.constData());
    QVERIFY2(saved.contains("\\chftn{\\footnote\\pard\\plain\\f" + courier.captured(1).toLatin1() + "{\\super\\chftn} Note.}"),
             saved.constData());
}

LISTRON_TEST_MAIN(TestRichEditClipboard)
#include "tst_richedit_clipboard.moc"
