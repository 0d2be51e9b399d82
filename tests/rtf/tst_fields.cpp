#include "common/testrun.h"
#include "rtf/document.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// What a character of the document is part of: its fields' instructions and words, outermost
// first, and its link.
struct Seen
{
    QStringList fields;
    QList<int> ids;
    QString href;
};

Seen seenAt(const QTextDocument &doc, int position)
{
    QTextCursor c(const_cast<QTextDocument *>(&doc));
    c.setPosition(position + 1);
    const QTextCharFormat f = c.charFormat();
    Seen s;
    for (const QVariant &v : f.property(rtf::FieldProperty).toList()) {
        const QVariantList level = v.toList();
        s.fields << level.value(1).toString().trimmed() + level.value(2).toString();
        s.ids << level.value(0).toInt();
    }
    if (f.isAnchor())
        s.href = f.anchorHref();
    return s;
}

// Where text stands in the document; fails the test when it is not there.
int find(const QTextDocument &doc, const QString &text)
{
    return int(doc.toPlainText().indexOf(text));
}

QByteArray save(const QTextDocument &doc)
{
    rtf::WriteOptions o;
    o.defaultFont = QFont(QStringLiteral("Arial"), 10);
    return rtf::writeRtf(doc, o);
}

} // namespace

class tst_Fields : public QObject
{
    Q_OBJECT

private slots:
    void resultCarriesItsField_data();
    void resultCarriesItsField();
    void editedResultIsWrittenAsItsField_data();
    void editedResultIsWrittenAsItsField();
    void neighbouringFieldsStayApart();
    void resultOverParagraphsIsOneField();
    void linkFromElsewhereIsWrittenAsAField();
    void fieldWithoutResultIsKept_data();
    void fieldWithoutResultIsKept();
};

void tst_Fields::resultCarriesItsField_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text"); // a piece of the result
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("plain"); // the whole document's text

    QTest::newRow("hyperlink-with-place")
        << QByteArray("{\\rtf1\\ansi Go {\\field{\\*\\fldinst{HYPERLINK \"https://example.org/a?b=1\" \\\\l \"top\"}}"
                      "{\\fldrslt{\\ul the site}}} now.\\par}")
        << "the site" << QStringList{"HYPERLINK \"https://example.org/a?b=1\" \\l \"top\""}
        << "https://example.org/a?b=1#top" << "Go the site now.";
    QTest::newRow("hyperlink-place-only")
        << QByteArray("{\\rtf1\\ansi {\\field{\\*\\fldinst HYPERLINK \\\\l \"_Toc1\" }{\\fldrslt Intro}}\\par}")
        << "Intro" << QStringList{"HYPERLINK \\l \"_Toc1\""} << "#_Toc1" << "Intro";
    QTest::newRow("hyperlink-path-backslashes")
        << QByteArray("{\\rtf1\\ansi {\\field{\\*\\fldinst HYPERLINK \"C:\\\\\\\\docs\\\\\\\\a.rtf\"}{\\fldrslt file}}\\par}")
        << "file" << QStringList{"HYPERLINK \"C:\\\\docs\\\\a.rtf\""} << "C:\\docs\\a.rtf" << "file";
    QTest::newRow("page-and-words")
        << QByteArray("{\\rtf1\\ansi Page {\\field\\fldlock\\flddirty{\\*\\fldinst { PAGE }}{\\fldrslt 3}}.\\par}")
        << "3" << QStringList{"PAGE\\fldlock\\flddirty"} << QString() << "Page 3.";
    QTest::newRow("date-in-cyrillic-text")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'c4\\'e0\\'f2\\'e0: {\\field{\\*\\fldinst DATE \\\\@ \"dd.MM.yyyy\"}"
                      "{\\fldrslt 24.12.2026}}\\par}")
        << "24.12" << QStringList{"DATE \\@ \"dd.MM.yyyy\""} << QString() << QStringLiteral("Дата: 24.12.2026");
    QTest::newRow("link-inside-toc")
        << QByteArray("{\\rtf1\\ansi{\\field{\\*\\fldinst TOC \\\\o \"1-3\"}{\\fldrslt {\\field{\\*\\fldinst HYPERLINK \\\\l "
                      "\"_Toc2\"}{\\fldrslt Body\\tab 2}}}}\\par}")
        << "Body" << QStringList{"TOC \\o \"1-3\"", "HYPERLINK \\l \"_Toc2\""} << "#_Toc2" << "Body\t2";
    QTest::newRow("field-in-instruction")
        << QByteArray("{\\rtf1\\ansi {\\field{\\*\\fldinst IF {\\field{\\*\\fldinst MERGEFIELD n}{\\fldrslt 1}} = 1 \"one\"}"
                      "{\\fldrslt one}}\\par}")
        << "one" << QStringList{"IF 1 = 1 \"one\""} << QString() << "one";
    QTest::newRow("numpages-in-a-cell")
        << QByteArray("{\\rtf1\\ansi\\trowd\\cellx2000\\cellx4000\\pard\\intbl of {\\field{\\*\\fldinst NUMPAGES}"
                      "{\\fldrslt 9}}\\cell x\\cell\\row\\pard after\\par}")
        << "9" << QStringList{"NUMPAGES"} << QString() << QString();
}

void tst_Fields::resultCarriesItsField()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    QFETCH(QString, href);
    QFETCH(QString, plain);
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    QByteArray saved;
    // As read, and as read again from what we write: the same.
    for (int pass = 0; pass < 2; ++pass) {
        if (!plain.isEmpty())
            QCOMPARE(doc.toPlainText(), plain);
        const int at = find(doc, text);
        QVERIFY2(at >= 0, qPrintable(doc.toPlainText()));
        for (int i = 0; i < text.size(); ++i) {
            const Seen s = seenAt(doc, at + i);
            QCOMPARE(s.fields, fields);
            QCOMPARE(s.href, href);
        }
        // The text around a result is no part of it.
        if (at > 0 && doc.toPlainText().at(at - 1) != u'\u2029')
            QCOMPARE(seenAt(doc, at - 1).fields.size(), fields.size() - 1 > 0 ? fields.size() - 1 : 0);
        saved = save(doc);
        QVERIFY(saved.contains("{\\field"));
        QVERIFY(rtf::readRtf(saved, doc).ok());
    }
    QCOMPARE(save(doc), saved);
}

void tst_Fields::editedResultIsWrittenAsItsField_data()
{
    QTest::addColumn<int>("from");   // what is removed, in the result "the site"
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("typed"); // then typed there
    QTest::addColumn<QString>("result"); // the result after the edit; empty: the field is gone

    QTest::newRow("typed-inside") << 4 << 0 << "whole " << "the whole site";
    QTest::newRow("replaced-inside") << 4 << 4 << "page" << "the page";
    QTest::newRow("part-deleted") << 0 << 4 << "" << "site";
    QTest::newRow("whole-result-deleted") << 0 << 8 << "" << "";
}

void tst_Fields::editedResultIsWrittenAsItsField()
{
    QFETCH(int, from);
    QFETCH(int, length);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    QTextDocument doc;
    QVERIFY(rtf::readRtf("{\\rtf1\\ansi Go {\\field{\\*\\fldinst HYPERLINK \"https://example.org/\"}{\\fldrslt the site}}"
                         " now.\\par}",
                         doc)
                .ok());
    const int start = find(doc, QStringLiteral("the site"));
    QTextCursor c(&doc);
    c.setPosition(start + from);
    c.setPosition(start + from + length, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    // Typed text takes the format of the character before it, as in the editing area.
    if (!typed.isEmpty())
        c.insertText(typed);
    const QByteArray saved = save(doc);
    QTextDocument again;
    QVERIFY(rtf::readRtf(saved, again).ok());
    if (result.isEmpty()) {
        QVERIFY2(!saved.contains("\\field") && !saved.contains("HYPERLINK"), saved.constData());
        QCOMPARE(again.toPlainText(), QStringLiteral("Go  now."));
        return;
    }
    QCOMPARE(saved.count("{\\field"), 1);
    const int at = find(again, result);
    QVERIFY2(at >= 0, qPrintable(again.toPlainText()));
    for (int i = 0; i < result.size(); ++i)
        QCOMPARE(seenAt(again, at + i).href, QStringLiteral("https://example.org/"));
    QCOMPARE(seenAt(again, at - 1).href, QString());
    QCOMPARE(seenAt(again, at + int(result.size())).href, QString());
}

void tst_Fields::neighbouringFieldsStayApart()
{
    QTextDocument doc;
    QVERIFY(rtf::readRtf("{\\rtf1\\ansi {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}{\\field{\\*\\fldinst PAGE}{\\fldrslt 2}}\\par}", doc)
                .ok());
    QVERIFY(seenAt(doc, 0).ids != seenAt(doc, 1).ids);
    const QByteArray saved = save(doc);
    QCOMPARE(saved.count("{\\field"), 2);
}

void tst_Fields::resultOverParagraphsIsOneField()
{
    QTextDocument doc;
    QVERIFY(rtf::readRtf("{\\rtf1\\ansi {\\field{\\*\\fldinst TOC}{\\fldrslt One\\par Two\\par}}After\\par}", doc).ok());
    QCOMPARE(doc.toPlainText(), QStringLiteral("One\nTwo\nAfter"));
    const QByteArray saved = save(doc);
    QCOMPARE(saved.count("{\\field"), 1);
    QTextDocument again;
    QVERIFY(rtf::readRtf(saved, again).ok());
    QCOMPARE(again.toPlainText(), doc.toPlainText());
    QCOMPARE(seenAt(again, 0).fields, QStringList{"TOC"});
    QCOMPARE(seenAt(again, 4).ids, seenAt(again, 0).ids);
    QCOMPARE(seenAt(again, find(again, "After")).fields, QStringList());
}

void tst_Fields::linkFromElsewhereIsWrittenAsAField()
{
    QTextDocument doc;
    doc.setHtml(QStringLiteral("<p>see <a href=\"https://example.org/x\">here</a> and <a href=\"#part\">there</a></p>"));
    const QByteArray saved = save(doc);
    QTextDocument again;
    QVERIFY(rtf::readRtf(saved, again).ok());
    QCOMPARE(again.toPlainText(), QStringLiteral("see here and there"));
    QCOMPARE(seenAt(again, find(again, "here")).href, QStringLiteral("https://example.org/x"));
    QCOMPARE(seenAt(again, find(again, "there")).href, QStringLiteral("#part"));
    QCOMPARE(seenAt(again, find(again, " and")).href, QString());
}

// Nothing shows of it, but the next program that updates fields makes its result again.
void tst_Fields::fieldWithoutResultIsKept_data()
{
    QTest::addColumn<QByteArray>("result");
    QTest::newRow("empty") << QByteArray("{\\fldrslt }");
    // A U+FFFC marks a picture in the document: the file's own is no result.
    QTest::newRow("only an object mark") << QByteArray("{\\fldrslt \\u65532?}");
}

void tst_Fields::fieldWithoutResultIsKept()
{
    QFETCH(QByteArray, result);
    QTextDocument doc;
    QVERIFY(rtf::readRtf("{\\rtf1\\ansi Page {\\field{\\*\\fldinst PAGE}" + result + "} of 3\\par}", doc).ok());
    QCOMPARE(doc.toPlainText(), QStringLiteral("Page  of 3"));
    const QByteArray saved = save(doc);
    QCOMPARE(saved.count("{\\field{\\*\\fldinst PAGE}{\\fldrslt"), 1);
    QTextDocument again;
    QVERIFY(rtf::readRtf(saved, again).ok());
    QCOMPARE(again.toPlainText(), doc.toPlainText());
    QCOMPARE(save(again), saved);
}

LISTRON_TEST_GUILESS_MAIN(tst_Fields)
#include "tst_fields.moc"
