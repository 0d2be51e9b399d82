#include "common/testrun.h"
#include "rtf/codepages.h"
#include "rtf/document.h"

#include <QTest>
#include <QTextDocument>

// A file that names no code page has its 8-bit text read in the page the text itself is in.
class TestUndeclaredCodePage : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void sampleLeavesOutWhatIsNoText();
};

void TestUndeclaredCodePage::read_data()
{
    QTest::addColumn<QByteArray>("charset"); // the header's words
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::newRow("French, western European") << QByteArray("\\ansi") << QByteArray("Bonjour \\'e0 tous. Ceci est un texte fran\\'e7ais ordinaire, \\'e9crit pour v\\'e9rifier la d\\'e9tection. Il y a des mots tr\\'e8s fr\\'e9quents: \\'e9t\\'e9, d\\'e9j\\'e0, o\\'f9, apr\\'e8s, premi\\'e8re, probl\\'e8me, \\'eatre.")
        << QStringLiteral("Bonjour à tous. Ceci est un texte français ordinaire, écrit pour vérifier la détection. Il y a des mots très fréquents: été, déjà, où, après, première, problème, être.");
    QTest::newRow("German, western European") << QByteArray("\\ansi") << QByteArray("Guten Tag. Das ist ein gew\\'f6hnlicher deutscher Text \\'fcber die Gr\\'f6\\'dfe der St\\'e4dte, die Sch\\'f6nheit der Natur und die \\'dcbung macht den Meister. F\\'fcr mich ist das sch\\'f6n.")
        << QStringLiteral("Guten Tag. Das ist ein gewöhnlicher deutscher Text über die Größe der Städte, die Schönheit der Natur und die Übung macht den Meister. Für mich ist das schön.");
    QTest::newRow("Russian, Cyrillic") << QByteArray("\\ansi") << QByteArray("\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2! \\'dd\\'f2\\'ee \\'ee\\'e1\\'fb\\'f7\\'ed\\'fb\\'e9 \\'f2\\'e5\\'ea\\'f1\\'f2 \\'ed\\'e0 \\'f0\\'f3\\'f1\\'f1\\'ea\\'ee\\'ec \\'ff\\'e7\\'fb\\'ea\\'e5. \\'c2 \\'ed\\'b8\\'ec \\'e5\\'f1\\'f2\\'fc \\'ec\\'ed\\'ee\\'e3\\'ee \\'f1\\'eb\\'ee\\'e2, \\'ea\\'ee\\'f2\\'ee\\'f0\\'fb\\'e5 \\'f7\\'e0\\'f1\\'f2\\'ee \\'e2\\'f1\\'f2\\'f0\\'e5\\'f7\\'e0\\'fe\\'f2\\'f1\\'ff \\'e2 \\'ef\\'e8\\'f1\\'fc\\'ec\\'e0\\'f5 \\'e8 \\'e4\\'ee\\'ea\\'f3\\'ec\\'e5\\'ed\\'f2\\'e0\\'f5: \\'f7\\'f2\\'ee, \\'ea\\'e0\\'ea, \\'fd\\'f2\\'ee, \\'e4\\'eb\\'ff, \\'ea\\'ee\\'f2\\'ee\\'f0\\'fb\\'e9, \\'e1\\'fb\\'eb\\'ee, \\'e5\\'f1\\'eb\\'e8, \\'f2\\'ee\\'eb\\'fc\\'ea\\'ee.")
        << QStringLiteral("Привет! Это обычный текст на русском языке. В нём есть много слов, которые часто встречаются в письмах и документах: что, как, это, для, который, было, если, только.");
    QTest::newRow("a few Russian words stay Cyrillic") << QByteArray("\\ansi") << QByteArray("\\'d1\\'fa\\'e5\\'f8\\'fc \\'e5\\'f9\\'b8 \\'fd\\'f2\\'e8\\'f5 \\'e1\\'f3\\'eb\\'ee\\'ea.")
        << QStringLiteral("Съешь ещё этих булок.");
    QTest::newRow("a few French words, western European") << QByteArray("\\ansi") << QByteArray("Le caf\\'e9 est tr\\'e8s chaud.")
        << QStringLiteral("Le café est très chaud.");
    QTest::newRow("Polish, central European") << QByteArray("\\ansi") << QByteArray("W\\'b3a\\'9cciwie ka\\'bfdy cz\\'b3owiek mo\\'bfe si\\'ea nauczy\\'e6 tego j\\'eazyka. Dzie\\'f1 dobry, jak si\\'ea masz? Dzi\\'eakuj\\'ea bardzo, wszystko w porz\\'b9dku. \\'af\\'f3\\'b3ty kwiat ro\\'9cnie w ogrodzie.")
        << QStringLiteral("Właściwie każdy człowiek może się nauczyć tego języka. Dzień dobry, jak się masz? Dziękuję bardzo, wszystko w porządku. Żółty kwiat rośnie w ogrodzie.");
    QTest::newRow("Greek") << QByteArray("\\ansi") << QByteArray("\\'ca\\'e1\\'eb\\'e7\\'ec\\'dd\\'f1\\'e1 \\'f3\\'e1\\'f2. \\'c1\\'f5\\'f4\\'fc \\'e5\\'df\\'ed\\'e1\\'e9 \\'dd\\'ed\\'e1 \\'e1\\'f0\\'eb\\'fc \\'e5\\'eb\\'eb\\'e7\\'ed\\'e9\\'ea\\'fc \\'ea\\'e5\\'df\\'ec\\'e5\\'ed\\'ef \\'e3\\'e9\\'e1 \\'ed\\'e1 \\'e5\\'eb\\'dd\\'e3\\'ee\\'ef\\'f5\\'ec\\'e5 \\'f4\\'e7\\'ed \\'ea\\'f9\\'e4\\'e9\\'ea\\'ef\\'f0\\'ef\\'df\\'e7\\'f3\\'e7. \\'c7 \\'e3\\'eb\\'fe\\'f3\\'f3\\'e1 \\'dd\\'f7\\'e5\\'e9 \\'f0\\'ef\\'eb\\'eb\\'dd\\'f2 \\'eb\\'dd\\'ee\\'e5\\'e9\\'f2 \\'f0\\'ef\\'f5 \\'f7\\'f1\\'e7\\'f3\\'e9\\'ec\\'ef\\'f0\\'ef\\'e9\\'ef\\'fd\\'ed\\'f4\\'e1\\'e9 \\'f3\\'f5\\'f7\\'ed\\'dc.")
        << QStringLiteral("Καλημέρα σας. Αυτό είναι ένα απλό ελληνικό κείμενο για να ελέγξουμε την κωδικοποίηση. Η γλώσσα έχει πολλές λέξεις που χρησιμοποιούνται συχνά.");
    QTest::newRow("no charset word at all") << QByteArray("") << QByteArray("Bonjour \\'e0 tous. Ceci est un texte fran\\'e7ais ordinaire, \\'e9crit pour v\\'e9rifier la d\\'e9tection. Il y a des mots tr\\'e8s fr\\'e9quents: \\'e9t\\'e9, d\\'e9j\\'e0, o\\'f9, apr\\'e8s, premi\\'e8re, probl\\'e8me, \\'eatre.")
        << QStringLiteral("Bonjour à tous. Ceci est un texte français ordinaire, écrit pour vérifier la détection. Il y a des mots très fréquents: été, déjà, où, après, première, problème, être.");
    QTest::newRow("Mac keeps Mac Roman") << QByteArray("\\mac") << QByteArray("Bonjour \\'88 tous. Ceci est un texte fran\\'8dais ordinaire, \\'8ecrit pour v\\'8erifier la d\\'8etection.")
        << QStringLiteral("Bonjour à tous. Ceci est un texte français ordinaire, écrit pour vérifier la détection.");
    QTest::newRow("PC keeps code page 437") << QByteArray("\\pc") << QByteArray("Bonjour \\'85 tous. Ceci est un texte fran\\'87ais ordinaire, \\'82crit pour v\\'82rifier la d\\'82tection.")
        << QStringLiteral("Bonjour à tous. Ceci est un texte français ordinaire, écrit pour vérifier la détection.");
    QTest::newRow("raw 8-bit bytes, Cyrillic") << QByteArray("\\ansi") << QByteArray("\xcf""\xf0""\xe8""\xe2""\xe5""\xf2""! \xdd""\xf2""\xee"" \xee""\xe1""\xfb""\xf7""\xed""\xfb""\xe9"" \xf2""\xe5""\xea""\xf1""\xf2"" \xed""\xe0"" \xf0""\xf3""\xf1""\xf1""\xea""\xee""\xec"" \xff""\xe7""\xfb""\xea""\xe5"". \xc2"" \xed""\xb8""\xec"" \xe5""\xf1""\xf2""\xfc"" \xec""\xed""\xee""\xe3""\xee"" \xf1""\xeb""\xee""\xe2"", \xea""\xee""\xf2""\xee""\xf0""\xfb""\xe5"" \xf7""\xe0""\xf1""\xf2""\xee"" \xe2""\xf1""\xf2""\xf0""\xe5""\xf7""\xe0""\xfe""\xf2""\xf1""\xff"" \xe2"" \xef""\xe8""\xf1""\xfc""\xec""\xe0""\xf5"" \xe8"" \xe4""\xee""\xea""\xf3""\xec""\xe5""\xed""\xf2""\xe0""\xf5"": \xf7""\xf2""\xee"", \xea""\xe0""\xea"", \xfd""\xf2""\xee"", \xe4""\xeb""\xff"", \xea""\xee""\xf2""\xee""\xf0""\xfb""\xe9"", \xe1""\xfb""\xeb""\xee"", \xe5""\xf1""\xeb""\xe8"", \xf2""\xee""\xeb""\xfc""\xea""\xee"".")
        << QStringLiteral("Привет! Это обычный текст на русском языке. В нём есть много слов, которые часто встречаются в письмах и документах: что, как, это, для, который, было, если, только.");
    QTest::newRow("a stated code page wins") << QByteArray("\\ansi\\ansicpg1251") << QByteArray("Bonjour \\'e0 tous. Ceci est un texte fran\\'e7ais ordinaire, \\'e9crit pour v\\'e9rifier la d\\'e9tection.")
        << QStringLiteral("Bonjour а tous. Ceci est un texte franзais ordinaire, йcrit pour vйrifier la dйtection.");
}

void TestUndeclaredCodePage::read()
{
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QTextDocument doc;
    QVERIFY(rtf::readRtf("{\\rtf1" + charset + "\\deff0{\\fonttbl{\\f0 Arial;}}\\pard " + body + "\\par}", doc).ok());
    QCOMPARE(doc.toPlainText(), text);
}

// Only the document's text tells its language: not its font names, pictures or optional groups.
void TestUndeclaredCodePage::sampleLeavesOutWhatIsNoText()
{
    const QByteArray sample = rtf::eightBitText("{\\rtf1\\ansi{\\fonttbl{\\f0 Caf\\'e9;}}{\\*\\generator W\\'e9}"
                                                "{\\pict\\pngblip 89504e47}a\\'e0b\\bin2 \xff\xfe c\\par d}");
    QCOMPARE(sample, QByteArray("a\xe0" "b c d"));
    QVERIFY(rtf::eightBitText("{\\rtf1\\ansi plain text only}").isEmpty());
}

LISTRON_TEST_GUILESS_MAIN(TestUndeclaredCodePage)
#include "tst_undeclared_codepage.moc"
