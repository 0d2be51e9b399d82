#include "common/testrun.h"
#include "rtf/document.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// Each paragraph's breaks and tab stops as one line: "text|breaks|tabs", the tabs as
// "position-in-twips:kind" with Qt's kind, and the kept stops with their leaders after a "/".
QStringList paragraphs(const QTextDocument &doc)
{
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat f = b.blockFormat();
        QString breaks;
        if (f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            breaks += f.boolProperty(rtf::PageBreakBeforeProperty) ? QStringLiteral("pagebb") : QStringLiteral("page");
        if (f.boolProperty(rtf::ColumnBreakProperty))
            breaks += QStringLiteral("column");
        QStringList tabs;
        static const char *const types[] = {"left", "right", "center", "decimal"};
        for (const QTextOption::Tab &t : f.tabPositions())
            tabs << QStringLiteral("%1:%2%3")
                        .arg(qRound(t.position * 15))
                        .arg(QLatin1String(types[t.type]))
                        .arg(t.delimiter.isNull() ? QString() : QString(t.delimiter));
        const QList<int> kept = f.property(rtf::TabStopsProperty).value<QList<int>>();
        QStringList keptTabs;
        for (qsizetype i = 0; i + 2 < kept.size(); i += 3)
            keptTabs << QStringLiteral("%1:%2:%3").arg(kept[i]).arg(kept[i + 1]).arg(kept[i + 2]);
        QString line = b.text() + u'|' + breaks + u'|' + tabs.join(u' ');
        if (!keptTabs.isEmpty())
            line += u'/' + keptTabs.join(u' ');
        out << line;
    }
    return out;
}

QByteArray save(const QTextDocument &doc)
{
    rtf::WriteOptions o;
    o.defaultFont = QFont(QStringLiteral("Arial"), 10);
    return rtf::writeRtf(doc, o);
}

} // namespace

class tst_Breaks : public QObject
{
    Q_OBJECT

private slots:
    void readAndWrittenBack_data();
    void readAndWrittenBack();
    void tabStopsFromElsewhere();
};

void tst_Breaks::readAndWrittenBack_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QStringList>("paragraphs");
    QTest::addColumn<QByteArrayList>("written"); // words the save must hold

    QTest::newRow("page-inside-a-paragraph")
        << QByteArray("{\\rtf1\\ansi One\\page Two\\par}") << QStringList{"One||", "Two|page|"}
        << QByteArrayList{"\\page"};
    QTest::newRow("page-after-par-as-word-writes-it")
        << QByteArray("{\\rtf1\\ansi One\\par\\pard\\plain{\\page }Two\\par Three\\par}")
        << QStringList{"One||", "Two|page|", "Three||"} << QByteArrayList{"\\page"};
    QTest::newRow("page-at-the-end-of-the-text")
        << QByteArray("{\\rtf1\\ansi One\\par\\page Two}") << QStringList{"One||", "Two|page|"} << QByteArrayList{"\\page"};
    // \page and \sect end a paragraph that has text, which then takes a break from before it;
    // one that ends nothing leaves the break for the next paragraph.
    QTest::newRow("page-before-a-paragraph-a-section-end-ends")
        << QByteArray("{\\rtf1\\ansi One\\par\\page Two\\sect Three\\par}")
        << QStringList{"One||", "Two|page|", "Three||"} << QByteArrayList{"\\page", "Two\\sect"};
    QTest::newRow("page-before-a-paragraph-a-page-ends")
        << QByteArray("{\\rtf1\\ansi One\\par\\page Two\\page Three\\par}")
        << QStringList{"One||", "Two|page|", "Three|page|"} << QByteArrayList{"\\page"};
    QTest::newRow("page-then-a-section-end-before-any-text")
        << QByteArray("{\\rtf1\\ansi One\\page\\sect Two\\par}") << QStringList{"One||", "Two|page|"}
        << QByteArrayList{"\\page"};
    QTest::newRow("pagebb") << QByteArray("{\\rtf1\\ansi One\\par\\pard\\pagebb Two\\par\\pard Three\\par}")
                            << QStringList{"One||", "Two|pagebb|", "Three||"} << QByteArrayList{"\\pagebb"};
    QTest::newRow("column") << QByteArray("{\\rtf1\\ansi\\cols2 One\\column Two\\par}") << QStringList{"One||", "Two|column|"}
                            << QByteArrayList{"\\column"};
    QTest::newRow("tab-kinds")
        << QByteArray("{\\rtf1\\ansi\\pard\\tx1000\\tqc\\tx2000\\tqr\\tx3000\\tqdec\\tx4000 a\\tab b\\tab c\\tab 1.5\\par}")
        << QStringList{"a\tb\tc\t1.5||1000:left 2000:center 3000:right 4000:decimal."}
        << QByteArrayList{"\\tqc\\tx2000", "\\tqr\\tx3000", "\\tqdec\\tx4000"};
    QTest::newRow("leaders-and-bar-tab")
        << QByteArray("{\\rtf1\\ansi\\pard\\tqr\\tldot\\tx5000\\tb2500\\tlhyph\\tx6000\\tlul\\tx7000\\tlth\\tx8000"
                      "\\tleq\\tx9000\\tlmdot\\tx9500 a\\tab b\\par}")
        << QStringList{"a\tb||5000:right 6000:left 7000:left 8000:left 9000:left 9500:left"
                       "/2500:4:0 5000:2:1 6000:0:2 7000:0:3 8000:0:4 9000:0:5 9500:0:6"}
        << QByteArrayList{"\\tb2500", "\\tldot\\tqr\\tx5000", "\\tlhyph\\tx6000", "\\tlul\\tx7000", "\\tlth\\tx8000",
                          "\\tleq\\tx9000", "\\tlmdot\\tx9500"};
    QTest::newRow("tab-words-apply-to-the-next-stop-only")
        << QByteArray("{\\rtf1\\ansi\\pard\\tqr\\tx1000\\tx2000 a\\par\\pard\\tqc\\pard\\tx500 b\\par}")
        << QStringList{"a||1000:right 2000:left", "b||500:left"} << QByteArrayList{"\\tqr\\tx1000\\tx2000"};
}

void tst_Breaks::readAndWrittenBack()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QStringList, paragraphs);
    QFETCH(QByteArrayList, written);
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    QCOMPARE(::paragraphs(doc), paragraphs);
    const QByteArray saved = save(doc);
    for (const QByteArray &w : written)
        QVERIFY2(saved.contains(w), saved.constData());
    QTextDocument again;
    QVERIFY(rtf::readRtf(saved, again).ok());
    QCOMPARE(::paragraphs(again), paragraphs);
    QCOMPARE(save(again), saved);
}

// Stops and breaks that Qt's own formats carry (an HTML paste), with no kept words of ours.
void tst_Breaks::tabStopsFromElsewhere()
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("a\tb\nc"));
    QTextCursor c(&doc);
    QTextBlockFormat f;
    f.setTabPositions({QTextOption::Tab(100, QTextOption::RightTab), QTextOption::Tab(200, QTextOption::CenterTab)});
    c.setBlockFormat(f);
    c.movePosition(QTextCursor::NextBlock);
    QTextBlockFormat g;
    g.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    c.setBlockFormat(g);
    QTextDocument again;
    QVERIFY(rtf::readRtf(save(doc), again).ok());
    QCOMPARE(::paragraphs(again), (QStringList{"a\tb||1500:right 3000:center", "c|page|"}));
}

LISTRON_TEST_GUILESS_MAIN(tst_Breaks)
#include "tst_breaks.moc"
