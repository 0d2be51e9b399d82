#include "common/testrun.h"
#include "rtf/document.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextList>

namespace {

// Every block with its formats, list, frame and runs; the root frame's format first.
QStringList dump(const QTextDocument &doc)
{
    const auto props = [](const QTextFormat &f) {
        QString out;
        QMap<int, QVariant> p = f.properties();
        // A list's chain is a number of its own in the process: no two reads give the same.
        p.remove(rtf::ListChainProperty);
        for (auto it = p.cbegin(); it != p.cend(); ++it)
            out += QStringLiteral("%1=%2;").arg(it.key()).arg(QString::fromUtf8(it.value().toString().toUtf8().toHex()));
        return out;
    };
    QStringList out{props(doc.rootFrame()->frameFormat())};
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QString line = props(b.blockFormat()) + u'|' + props(b.charFormat());
        if (const QTextList *l = b.textList())
            line += QStringLiteral("|list %1 item %2 ").arg(props(l->format())).arg(l->itemNumber(b));
        if (const QTextFrame *f = doc.frameAt(b.position()); f && f != doc.rootFrame())
            line += u'|' + props(f->frameFormat());
        for (auto it = b.begin(); !it.atEnd(); ++it)
            line += u'|' + it.fragment().text() + u'|' + props(it.fragment().charFormat());
        out << line;
    }
    return out;
}

const QByteArray Head = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}"
                        "{\\colortbl;\\red200\\green0\\blue0;\\red0\\green0\\blue180;}"
                        "{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}"
                        "\\fi-360\\li720}\\listid10}}"
                        "{\\*\\listoverridetable{\\listoverride\\listid10\\listoverridecount0\\ls1}}";

// Paragraphs of every kind the first part can end in: runs of other fonts, sizes and colours,
// list items, centred and indented paragraphs, empty ones, page breaks, a field.
QByteArray paragraphs(int count)
{
    QByteArray body;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        switch (i % 6) {
        case 0:
            body += "\\pard\\plain\\f0\\fs20 Paragraph " + n + " with {\\b bold}, {\\i\\cf1 red italic} and {\\f1\\fs28 big} words.\\par\n";
            break;
        case 1:
        case 2:
            body += "\\pard\\plain\\ls1\\ilvl0\\fi-360\\li720{\\listtext " + n + ".\\tab}Item " + n + " of the list.\\par\n";
            break;
        case 3:
            body += "\\pard\\plain\\qc\\sb120\\sa120\\cf2 Centred " + n + "\\par\\pard\\plain\\par\n";
            break;
        case 4:
            body += "\\pard\\plain\\li1440\\ri720 Indented " + n + " {\\field{\\*\\fldinst HYPERLINK \"http://example.com/" + n
                    + "\"}{\\fldrslt link " + n + "}} after.\\par\n";
            break;
        default:
            body += "\\pard\\plain\\ul Underlined " + n + "\\ulnone  plain\\page\\par\n";
            break;
        }
    }
    return body;
}

QByteArray table()
{
    return "\\trowd\\cellx2000\\cellx4000\\pard\\intbl one\\cell two\\cell\\row"
           "\\trowd\\cellx2000\\cellx4000\\pard\\intbl three\\cell four\\cell\\row\n";
}

} // namespace

class TestFirstPart : public QObject
{
    Q_OBJECT

private slots:
    void firstPartIsTheDocumentsBeginning_data();
    void firstPartIsTheDocumentsBeginning();
};

void TestFirstPart::firstPartIsTheDocumentsBeginning_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<qsizetype>("characters");
    QTest::addColumn<qsizetype>("bytes");
    QTest::addColumn<bool>("threaded");
    QTest::addColumn<bool>("shown");

    const QByteArray many = Head + paragraphs(5000) + "}";
    QTest::newRow("on its own thread") << many << qsizetype(20000) << qsizetype(0) << true << true;
    QTest::newRow("on one thread") << many << qsizetype(20000) << qsizetype(0) << false << true;
    QTest::newRow("in a later batch") << many << qsizetype(100000) << qsizetype(0) << true << true;
    QTest::newRow("from the first paragraph") << many << qsizetype(0) << qsizetype(0) << true << true;
    QTest::newRow("as much RTF as asked") << many << qsizetype(20000) << qsizetype(many.size()) << true << true;
    QTest::newRow("less RTF than asked") << many << qsizetype(20000) << qsizetype(many.size() + 1) << true << false;
    QTest::newRow("more characters than the file has") << many << qsizetype(many.size()) << qsizetype(0) << true << false;
    const QByteArray tables = Head + table() + paragraphs(400) + table() + paragraphs(400) + "}";
    QTest::newRow("tables on its own thread") << tables << qsizetype(10000) << qsizetype(0) << true << true;
    QTest::newRow("tables on one thread") << tables << qsizetype(10000) << qsizetype(0) << false << true;
    // Only a paragraph's end shows the part: one paragraph is shown whole, at the end.
    QTest::newRow("one long paragraph") << Head + "\\pard " + QByteArray(300000, 'a') + "}" << qsizetype(1000) << qsizetype(0)
                                        << true << false;
}

// What a read shows before it is over is the first blocks of the document it makes, to the last
// property, at a paragraph's end past the characters asked for; and the document is the one a
// read without it makes.
void TestFirstPart::firstPartIsTheDocumentsBeginning()
{
    QFETCH(QByteArray, rtf);
    QFETCH(qsizetype, characters);
    QFETCH(qsizetype, bytes);
    QFETCH(bool, threaded);
    QFETCH(bool, shown);

    const qsizetype threshold = rtf::threadedReadBytes;
    rtf::threadedReadBytes = threaded ? 0 : -1;
    int calls = 0;
    QStringList part;
    qsizetype partCharacters = 0;
    const rtf::FirstPart first{characters, bytes, [&](const QTextDocument &doc) {
                                   ++calls;
                                   part = dump(doc);
                                   partCharacters = doc.characterCount();
                               }};
    QTextDocument withPart, without;
    const bool read = rtf::readRtf(rtf, withPart, &first).ok() && rtf::readRtf(rtf, without).ok();
    rtf::threadedReadBytes = threshold;
    QVERIFY(read);

    const QStringList whole = dump(withPart);
    QCOMPARE(whole, dump(without));
    QCOMPARE(rtf::writeRtf(withPart, rtf::WriteOptions()), rtf::writeRtf(without, rtf::WriteOptions()));
    QCOMPARE(calls, shown ? 1 : 0);
    if (!shown)
        return;
    QVERIFY2(partCharacters > characters, qPrintable(QString::number(partCharacters)));
    QVERIFY(partCharacters < withPart.characterCount());
    // The root frame's format (first) comes with the file's end; every block shown is final.
    QVERIFY(part.size() > 1 && part.size() < whole.size());
    for (qsizetype i = 1; i < part.size(); ++i)
        QVERIFY2(part[i] == whole[i], qPrintable(QStringLiteral("block %1:\n  shown: %2\n  whole: %3").arg(i - 1).arg(part[i], whole[i])));
}

LISTRON_TEST_GUILESS_MAIN(TestFirstPart)
#include "tst_firstpart.moc"
