#include "common/libreoffice.h"
#include "common/testrun.h"
#include "rtf/document.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>

// Lists read into QTextList, each item with its marker once, written back and read the same.

namespace {

// Blocks joined by " / ": a list item as "marker|text", its level after the marker as ":1" when
// it is not the first level.
QString describe(const QTextDocument &doc)
{
    // A block outside a list gives its bare text without a bar, so a marker that stayed in the
    // text as characters can be told from one that belongs to a QTextList.
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (const QTextList *l = b.textList()) {
            const int level = l->format().intProperty(rtf::ListLevelProperty);
            out << rtf::listMarker(b) + (level ? QStringLiteral(":%1").arg(level) : QString()) + u'|' + b.text();
        } else {
            out << b.text();
        }
    }
    return out.join(QLatin1String(" / "));
}

rtf::WriteOptions options()
{
    rtf::WriteOptions o;
    o.defaultFont = QFont(QStringLiteral("Arial"));
    o.defaultFont.setPointSize(10);
    return o;
}

// List 10 has three levels: numbers from 3 as "3.", small letters as "a)" and small roman numerals
// as "(i)". The first byte of a level text is its length and a byte from 0 to 8 stands for that
// level's number, so \'02\'01) is two characters: the second level's number and a bracket. Lists
// 20 and 30 are a bullet and capital letters. The override table ties \ls1, \ls2 and \ls3 to lists
// 10, 20 and 30.
const char ListTable[] =
    "{\\*\\listtable{\\list{\\listlevel\\levelnfc0\\levelstartat3{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}"
    "{\\listlevel\\levelnfc4{\\leveltext\\'02\\'01);}{\\levelnumbers\\'01;}\\fi-360\\li1440}"
    "{\\listlevel\\levelnfc2{\\leveltext\\'03(\\'02);}{\\levelnumbers\\'02;}\\fi-360\\li2160}\\listid10}"
    "{\\list{\\listlevel\\levelnfc23\\f1{\\leveltext\\'01\\'b7;}{\\levelnumbers;}\\fi-360\\li720}\\listid20}"
    "{\\list{\\listlevel\\levelnfc3{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}\\listid30}}"
    "{\\*\\listoverridetable{\\listoverride\\listid10\\listoverridecount0\\ls1}{\\listoverride\\listid20\\listoverridecount0\\ls2}"
    "{\\listoverride\\listid30\\listoverridecount0\\ls3}}";

// The font table must declare f1 as Symbol, because the bullet level in ListTable refers to it by
// \f1.
QByteArray withLists(const char *body)
{
    return QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}") + ListTable + body + "}";
}

// Word's outline numbering: each level shows the numbers of the levels above it; the third
// level counts on over items of the second; the list's name comes before its id.
QByteArray outline(const char *body)
{
    return QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\listtable{\\list\\listtemplateid-1\\listhybrid"
                      "{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}"
                      "{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'04\\'00.\\'01.;}{\\levelnumbers\\'01\\'03;}\\fi-432\\li792}"
                      "{\\listlevel\\levelnfc4\\levelstartat1\\levelnorestart1{\\leveltext\\'05\\'00.\\'01\\'02);}"
                      "{\\levelnumbers\\'01\\'03\\'04;}\\fi-504\\li1224}"
                      "{\\listname ;}\\listid7}}{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}}")
        + body + "}";
}

// A long list in several parts: 1300 items of one level counted from 3 ("3." ... "1302."), or an
// outline whose second level counts from 5 ("1.5.") and whose third goes on over items of the
// second (\levelnorestart), each level longer than a part.
QByteArray longList(bool outline)
{
    QByteArray body;
    const auto item = [&](int level, const QByteArray &text) {
        body += "\\pard\\ls1\\ilvl" + QByteArray::number(level) + ' ' + text + "\\par";
    };
    if (!outline) {
        for (int i = 0; i < 1300; ++i)
            item(0, 'i' + QByteArray::number(i));
        return withLists(body.constData());
    }
    item(0, "a");
    for (int i = 0; i < 600; ++i)
        item(1, 'b' + QByteArray::number(i));
    for (int i = 0; i < 700; ++i)
        item(2, 'c' + QByteArray::number(i));
    item(0, "d");
    item(1, "e");
    for (int i = 0; i < 100; ++i)
        item(2, 'f' + QByteArray::number(i));
    return "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\listtable{\\list"
           "{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}"
           "{\\listlevel\\levelnfc0\\levelstartat5{\\leveltext\\'04\\'00.\\'01.;}{\\levelnumbers\\'01\\'03;}\\fi-360\\li1440}"
           "{\\listlevel\\levelnfc0\\levelstartat1\\levelnorestart1{\\leveltext\\'06\\'00.\\'01.\\'02.;}"
           "{\\levelnumbers\\'01\\'03\\'05;}\\fi-360\\li2160}\\listid1}}"
           "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"
        + body + "}";
}

// The first block whose text is text.
QTextBlock blockOf(const QTextDocument &doc, const QString &text)
{
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.text() == text)
            return b;
    return {};
}

// Makes one of longListEdits' edits at item: enter (a new item after it), delete (its
// paragraph), out (of its list, as Backspace at its start takes it), delete-to (the paragraphs
// from it to until); false where the document has no such items.
bool applyEdit(QTextDocument &doc, const QString &edit, const QString &item, const QString &until)
{
    const QTextBlock at = blockOf(doc, item);
    if (!at.isValid() || !at.textList())
        return false;
    QTextCursor c(at);
    c.beginEditBlock();
    if (edit == QLatin1String("enter")) {
        c.movePosition(QTextCursor::EndOfBlock);
        c.insertBlock();
        c.insertText(QStringLiteral("new"));
    } else if (edit == QLatin1String("out")) {
        at.textList()->remove(at);
    } else {
        const QTextBlock end = edit == QLatin1String("delete") ? at.next() : blockOf(doc, until);
        if (!end.isValid())
            return false;
        c.setPosition(end.position(), QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    c.endEditBlock();
    return true;
}

// What Word shows for the items of longList, counted afresh from the items the document has
// now: each level from its start, every level below an item started again but the third.
QString firstWrongMarker(const QTextDocument &doc, bool outline)
{
    const int start[3] = {outline ? 1 : 3, 5, 1};
    const bool restart[3] = {true, true, false};
    int count[3] = {0, 0, 0};
    bool fresh[3] = {true, true, true};
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextList *l = b.textList();
        if (!l)
            continue;
        const int level = l->format().intProperty(rtf::ListLevelProperty);
        count[level] = fresh[level] ? start[level] : count[level] + 1;
        fresh[level] = false;
        for (int below = level + 1; below < 3; ++below)
            fresh[below] = fresh[below] || restart[below];
        QString expected;
        for (int k = 0; k <= level; ++k)
            expected += QString::number(count[k]) + u'.';
        if (rtf::listMarker(b) != expected)
            return QStringLiteral("%1 shows %2, not %3").arg(b.text(), rtf::listMarker(b), expected);
    }
    return QString();
}


// An outline to edit: two levels showing the numbers above ("2.1."), a third of letters.
QByteArray outlineToEdit()
{
    QByteArray body;
    const auto item = [&](int level, const char *text) {
        body += "\\pard\\ls1\\ilvl" + QByteArray::number(level) + ' ' + text + "\\par";
    };
    item(0, "a");
    item(1, "a1");
    item(1, "a2");
    item(0, "b");
    item(1, "b1");
    item(2, "b1x");
    item(1, "b2");
    item(0, "c");
    item(1, "c1");
    return "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\listtable{\\list"
           "{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}"
           "{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'04\\'00.\\'01.;}{\\levelnumbers\\'01\\'03;}\\fi-360\\li1440}"
           "{\\listlevel\\levelnfc4\\levelstartat1{\\leveltext\\'02\\'02);}{\\levelnumbers\\'01;}\\fi-360\\li2160}"
           "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"
        + body + "\\pard end\\par}";
}

// A paste as the editing area makes one: the text from the start of `from` to the end of `to`
// copied (as a copy writes it) and pasted into target at the end of `after`.
bool paste(const QTextDocument &source, const QString &from, const QString &to, QTextDocument &target,
           const QString &after)
{
    const QTextBlock first = blockOf(source, from), last = blockOf(source, to), at = blockOf(target, after);
    if (!first.isValid() || !last.isValid() || !at.isValid())
        return false;
    QTextCursor selection(first);
    selection.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    QTextDocument part;
    QTextCursor(&part).insertFragment(selection.selection());
    rtf::prepareCopy(part, source);
    QTextDocument pasted;
    if (!rtf::readRtf(rtf::writeRtf(part, options()), pasted).ok())
        return false;
    QTextCursor c(at);
    c.movePosition(QTextCursor::EndOfBlock);
    c.beginEditBlock();
    rtf::adoptKept(pasted, target);
    rtf::adoptLists(pasted, target);
    c.insertFragment(QTextDocumentFragment(&pasted));
    c.endEditBlock();
    return true;
}

// The markers of doc's items, "text marker" each, joined by " / ".
QString markers(const QTextDocument &doc)
{
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.textList())
            out << b.text() + u' ' + rtf::listMarker(b);
    return out.join(QLatin1String(" / "));
}

// The markers saved as each item's \listtext, in the same form: the paragraph's text is what
// stands after it up to its \par, without words and braces.
QString savedMarkers(const QByteArray &rtf)
{
    QStringList out;
    static const QRegularExpression marker(QStringLiteral("\\{\\\\listtext ?([^}]*)\\\\tab\\}"));
    static const QRegularExpression unicode(QStringLiteral("\\\\u(\\d+) ?(\\\\'..|[^\\\\])"));
    static const QRegularExpression words(QStringLiteral("\\\\[a-z]+-?\\d* ?|[{}\\r\\n]"));
    const QString text = QString::fromLatin1(rtf);
    for (const QRegularExpressionMatch &m : marker.globalMatch(text)) {
        const qsizetype end = text.indexOf(QLatin1String("\\par"), m.capturedEnd());
        QString shown = m.captured(1);
        for (QRegularExpressionMatch u = unicode.match(shown); u.hasMatch(); u = unicode.match(shown))
            shown.replace(u.capturedStart(), u.capturedLength(), QChar(char16_t(u.captured(1).toInt())));
        out << text.mid(m.capturedEnd(), end - m.capturedEnd()).remove(words).trimmed() + u' ' + shown;
    }
    return out.join(QLatin1String(" / "));
}

struct OutlineEdit
{
    const char *name;
    const char *edit; // delete, out (of its list), paste (copies of item ... to after after)
    const char *item; // delete, out: the item; paste: the first item copied
    const char *to;   // paste: the last item copied
    const char *after;
    const char *expected;
};

// Each level below an item above starts again (the third, of letters, under the second too);
// a level above with no item yet is at its start once an item below it comes; pasted items join
// the list they were copied from, numbered on among its items.
const OutlineEdit OutlineEdits[] = {
    {"a parent deleted: its items go on after the ones before", "delete", "b", "", "",
     "a 1. / a1 1.1. / a2 1.2. / b1 1.3. / b1x a) / b2 1.4. / c 2. / c1 2.1."},
    {"a parent out of the list: its items go on after the ones before", "out", "b", "", "",
     "a 1. / a1 1.1. / a2 1.2. / b1 1.3. / b1x a) / b2 1.4. / c 2. / c1 2.1."},
    {"the first parent deleted: its items count it at its start", "delete", "a", "", "",
     "a1 1.1. / a2 1.2. / b 2. / b1 2.1. / b1x a) / b2 2.2. / c 3. / c1 3.1."},
    {"a parent of the second level deleted: the item below counts it at its start", "delete", "b1", "", "",
     "a 1. / a1 1.1. / a2 1.2. / b 2. / b1x a) / b2 2.2. / c 3. / c1 3.1."},
    {"items pasted after the last: numbered on", "paste", "a1", "a2", "c1",
     "a 1. / a1 1.1. / a2 1.2. / b 2. / b1 2.1. / b1x a) / b2 2.2. / c 3. / c1 3.1. / a1 3.2. / a2 3.3."},
    {"items pasted among others: the ones after them numbered on", "paste", "b1", "b2", "a1",
     "a 1. / a1 1.1. / b1 1.2. / b1x a) / b2 1.3. / a2 1.4. / b 2. / b1 2.1. / b1x a) / b2 2.2. / c 3. / c1 3.1."},
    {"a parent pasted: the items after it are its own", "paste", "c", "c1", "a1",
     "a 1. / a1 1.1. / c 2. / c1 2.1. / a2 2.2. / b 3. / b1 3.1. / b1x a) / b2 3.2. / c 4. / c1 4.1."},
};

bool applyOutlineEdit(QTextDocument &doc, const OutlineEdit &e)
{
    const QString edit = QLatin1String(e.edit);
    if (edit == QLatin1String("delete") || edit == QLatin1String("out"))
        return applyEdit(doc, edit, QLatin1String(e.item), QString());
    // The copy is of the document as it was.
    QTextDocument source;
    if (!rtf::readRtf(rtf::writeRtf(doc, options()), source).ok())
        return false;
    return paste(source, QLatin1String(e.item), QLatin1String(e.to), doc, QLatin1String(e.after));
}
} // namespace

class tst_Lists : public QObject
{
    Q_OBJECT

private slots:
    void items_data();
    void items();
    void hangingIndent_data();
    void hangingIndent();
    void encapsulatedHtml_data();
    void encapsulatedHtml();
    void longListEdits_data();
    void longListEdits();
    void outlineEditsNumberAsSaved_data();
    void outlineEditsNumberAsSaved();
    void libreOfficeNumbersEditedOutlines();
    void pasteIntoAnotherList();
    void levelWithoutNumber();
    void libreOfficeNumbersEditedLongLists();
    void longLevelText_data();
    void longLevelText();
};

void tst_Lists::items_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");

    QTest::newRow("numbers from the start value, the file's marker not shown again")
        << withLists("{\\listtext 3.\\tab}\\pard\\ls1 one\\par{\\listtext 4.\\tab}\\pard\\ls1 two\\par\\pard after\\par")
        << QStringLiteral("3.|one / 4.|two / after");
    QTest::newRow("a level below starts again after an item above")
        << withLists("\\pard\\ls1 a\\par\\pard\\ls1\\ilvl1 b\\par\\pard\\ls1\\ilvl1 c\\par\\pard\\ls1 d\\par"
                     "\\pard\\ls1\\ilvl1 e\\par\\pard\\ls1\\ilvl2 f\\par")
        << QStringLiteral("3.|a / a):1|b / b):1|c / 4.|d / a):1|e / (i):2|f");
    QTest::newRow("numbering continues over paragraphs outside the list")
        << withLists("\\pard\\ls1 a\\par\\pard plain\\par\\pard\\ls1 b\\par")
        << QStringLiteral("3.|a / plain / 4.|b");
    QTest::newRow("bullet of the Symbol font and upper letters")
        << withLists("\\pard\\ls2 dot\\par\\pard\\ls3 x\\par\\pard\\ls3 y\\par")
        << QStringLiteral("\u2022|dot / A.|x / B.|y");
    QTest::newRow("a list without list text still shows its numbers")
        << withLists("\\pard\\ls1 only\\par") << QStringLiteral("3.|only");
    QTest::newRow("a list the tables do not define shows its list text")
        << withLists("{\\listtext 9.\\tab}\\pard\\ls77 lost\\par") << QStringLiteral("9.\tlost");
    QTest::newRow("older numbering")
        << QByteArray("{\\rtf1\\ansi{\\pntext 1.\\tab}\\pard{\\*\\pn\\pnlvlbody\\pndec\\pnstart1{\\pntxta .}}one\\par"
                      "{\\pntext 2.\\tab}two\\par\\pard{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb \\u8226 ?}}dot\\par}")
        << QStringLiteral("1.|one / 2.|two / \u2022|dot");
    QTest::newRow("older numbering written beside a list is the list's")
        << withLists("{\\listtext 3.\\tab}\\pard\\ls1{\\*\\pn\\pnlvlbody\\pnucrm\\pnstart7}one\\par")
        << QStringLiteral("3.|one");
    QTest::newRow("list item in a table cell")
        << withLists("before\\par\\trowd\\cellx2000\\pard\\intbl\\ls1 {\\listtext 3.\\tab}cell\\cell\\row\\pard after\\par")
        << QStringLiteral("before / 3.|cell / after");
    // A list longer than one QTextList takes: numbered on over its parts, here and in what is
    // written (its own list, and the older numbering as lists of their own).
    {
        const int n = 2 * rtf::ListPartItems + 3;
        QByteArray list, older;
        QStringList expected, expectedOlder;
        for (int i = 0; i < n; ++i) {
            list += "\\pard\\ls1 i" + QByteArray::number(i) + "\\par";
            older += "\\pard{\\*\\pn\\pnlvlbody\\pnlcltr\\pnstart1{\\pntxta )}}o" + QByteArray::number(i) + "\\par";
            expected << QStringLiteral("%1.|i%2").arg(i + 3).arg(i);
        }
        for (int i = 1; i <= n; ++i) {
            QString letters;
            for (int k = i; k > 0; k = (k - 1) / 26)
                letters.prepend(QChar(char16_t(u'a' + (k - 1) % 26)));
            expectedOlder << letters + QStringLiteral(")|o%1").arg(i - 1);
        }
        QTest::newRow("a long list numbered on over its parts")
            << withLists((list + "\\pard\\ls1\\ilvl1 below\\par\\pard\\ls1 last\\par").constData())
            << expected.join(QLatin1String(" / ")) + QStringLiteral(" / a):1|below / %1.|last").arg(n + 3);
        QTest::newRow("a long list of the older numbering")
            << QByteArray("{\\rtf1\\ansi" + older + "}") << expectedOlder.join(QLatin1String(" / "));
    }
    // The marker's length is a byte, not a character of the file's code page (\'82 is a letter in
    // windows-1251).
    QTest::newRow("a marker's length from 0x80 on in a Cyrillic file")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Arial;}}{\\*\\listtable{\\list{\\listlevel"
                      "\\levelnfc0{\\leveltext\\'87xxx\\'00." + QByteArray(130, 'y') + ";}{\\levelnumbers\\'04;}\\fi-360\\li720}"
                      "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}\\pard\\ls1 item\\par}")
        << QStringLiteral("xxx1.") + QString(130, u'y') + QStringLiteral("|item");
    QTest::newRow("Wingdings bullets as the characters they look like")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f2\\fnil\\fcharset2 Wingdings;}}{\\*\\listtable{\\list"
                      "{\\listlevel\\levelnfc23{\\leveltext\\'01\\u-3929 ?;}{\\levelnumbers;}\\f2\\fi-360\\li720}"
                      "{\\listlevel\\levelnfc23{\\leveltext\\'01\\'d8;}{\\levelnumbers;}\\f2\\fi-360\\li1440}\\listid5}}"
                      "{\\*\\listoverridetable{\\listoverride\\listid5\\listoverridecount0\\ls1}}"
                      "\\pard\\ls1 square\\par\\pard\\ls1\\ilvl1 arrow\\par}")
        << QStringLiteral("\u25AA|square / \u27A2:1|arrow");
    // Without \\pnf the bullet is a character of the font it is read in, here the default font.
    QTest::newRow("older numbering's bullet in a Wingdings default font")
        << QByteArray("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fcharset2 Wingdings;}{\\f1 Arial;}}"
                      "\\pard{\\*\\pn\\pnlvlblt{\\pntxtb\\'a7}}\\f1 square\\par}")
        << QStringLiteral("\u25AA|square");
    QTest::newRow("numbers of the levels above")
        << outline("{\\listtext 1.\\tab}\\pard\\ls1 a\\par{\\listtext 1.1.\\tab}\\pard\\ls1\\ilvl1 b\\par"
                   "{\\listtext 1.1a)\\tab}\\pard\\ls1\\ilvl2 c\\par{\\listtext 1.2.\\tab}\\pard\\ls1\\ilvl1 d\\par"
                   "{\\listtext 1.2b)\\tab}\\pard\\ls1\\ilvl2 e\\par{\\listtext 2.\\tab}\\pard\\ls1 f\\par"
                   "{\\listtext 2.1.\\tab}\\pard\\ls1\\ilvl1 g\\par")
        << QStringLiteral("1.|a / 1.1.:1|b / 1.1a):2|c / 1.2.:1|d / 1.2b):2|e / 2.|f / 2.1.:1|g");
    // HTML encapsulated in RTF closes the group of the item's words before its \\par.
    QTest::newRow("list words in a group closed before the paragraph's end")
        << QByteArray("{\\rtf1\\ansi{\\f0 x}\\par{{{\\*\\pn\\pnlvlbody\\pndec\\pnstart1\\pnindent360{\\pntxta.}}"
                      "\\li360\\fi-360{\\pntext 1.\\tab} item}\\par}\\pard after\\par}")
        << QStringLiteral("x / 1.| item / after");
    QTest::newRow("list words in a closed group of a cell paragraph")
        << withLists("before\\par\\trowd\\cellx2000\\pard\\intbl{{\\listtext 3.\\tab}\\ls1 cell}\\cell\\row\\pard after\\par")
        << QStringLiteral("before / 3.|cell / after");
    // A list table after the text: a number no paragraph has yet is defined (again) by it; one a
    // paragraph has keeps its list, so that its items are numbered on as one list.
    QTest::newRow("a list table again before the text defines its lists again")
        << withLists("{\\*\\listtable{\\list{\\listlevel\\levelnfc2{\\leveltext\\'02\\'00);}}\\listid10}}"
                     "\\pard\\ls1 a\\par\\pard\\ls1 b\\par")
        << QStringLiteral("i)|a / ii)|b");
    QTest::newRow("a list table after the text keeps the lists of the paragraphs before it")
        << withLists("\\pard\\ls1 a\\par{\\*\\listtable{\\list{\\listlevel\\levelnfc2{\\leveltext\\'02\\'00);}}\\listid10}"
                     "{\\list{\\listlevel\\levelnfc4{\\leveltext\\'02\\'00);}}\\listid40}}"
                     "{\\*\\listoverridetable{\\listoverride\\listid40\\ls4}{\\listoverride\\listid30\\ls1}}"
                     "\\pard\\ls1 b\\par\\pard\\ls4 c\\par")
        << QStringLiteral("3.|a / 4.|b / a)|c");
    QTest::newRow("older numbering after a hidden paragraph mark")
        << QByteArray("{\\rtf1\\ansi\\v\\par\\v0{\\pn\\pnlvlbody\\pndec{\\pntxta .}}x\\par}") << QStringLiteral("1.|x");
    QTest::newRow("a marker of no list before a hidden paragraph mark is text")
        << QByteArray("{\\rtf1\\ansi a\\par{\\listtext 1.\\tab}\\v\\par}") << QStringLiteral("a / 1.\t");
    // Characters 0 to 8 in a level's text are the places of numbers: none is the older numbering's.
    QTest::newRow("older numbering's text without the characters that place numbers")
        << QByteArray("{\\rtf1\\ansi\\pard{\\pn\\pnlvlbody\\pndec{\\pntxtb\\'02(}{\\pntxta\\'01)\\'08}}x\\par"
                      "\\pard{\\pn\\pnlvlblt{\\pntxtb\\'01}}y\\par}")
        << QStringLiteral("(1)|x / \u2022|y");
    // As much of a marker's text as a level's text holds when it is written: the text before the
    // number within 127 characters with the number, all of it within 255.
    QTest::newRow("older numbering's long text as much as a level's text holds")
        << QByteArray("{\\rtf1\\ansi\\pard{\\pn\\pnlvlbody\\pndec{\\pntxtb " + QByteArray(200, 'x') + "}{\\pntxta "
                      + QByteArray(200, 'y') + "}}a\\par\\pard{\\pn\\pnlvlblt{\\pntxtb " + QByteArray(300, 'z') + "}}b\\par}")
        << QString(126, u'x') + u'1' + QString(128, u'y') + QStringLiteral("|a / ") + QString(255, u'z') + QStringLiteral("|b");
    QTest::newRow("a level's long text before its number as much as it holds")
        << withLists("{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'c8" + QByteArray(150, 'x') + "\\'00"
                     + QByteArray(49, 'y') + ";}}\\listid10}}\\pard\\ls1 a\\par")
        << QString(126, u'x') + u'1' + QString(49, u'y') + QStringLiteral("|a");
    QTest::newRow("braces and backslashes of a level's text and of markers")
        << withLists("{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'04\\{\\'00\\}\\\\;}}\\listid10}}"
                     "\\pard\\ls1 a\\par{\\listtext \\{x\\}\\tab}\\pard b\\par")
        << QStringLiteral("{1}\\|a / {x}\tb");
    QTest::newRow("braces of the older numbering's text")
        << QByteArray("{\\rtf1\\ansi\\pard{\\pn\\pnlvlbody\\pndec{\\pntxtb \\{}{\\pntxta \\}\\\\}}c\\par}") << QStringLiteral("{1}\\|c");
}

void tst_Lists::items()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    QCOMPARE(describe(doc), expected);
    const QByteArray saved = rtf::writeRtf(doc, options());
    QTextDocument again;
    QVERIFY(rtf::readRtf(saved, again).ok());
    QCOMPARE(describe(again), expected);
    // A second save must change nothing, or a file would drift each time it is opened and saved.
    QCOMPARE(rtf::writeRtf(again, options()), saved);
}

void tst_Lists::hangingIndent_data()
{
    QTest::addColumn<QByteArray>("indents");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("textIndent");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("hanging") << QByteArray("\\fi-360\\li720") << 48.0 << 0.0 << QByteArray("\\li720\\fi-360\\ls1");
    QTest::newRow("no first-line indent") << QByteArray("\\fi0\\li0") << 0.0 << 48.0 << QByteArray("\\pard\\ls1");
    QTest::newRow("indented first line") << QByteArray("\\fi360\\li720") << 48.0 << 48.0 << QByteArray("\\li720\\fi360\\ls1");
    QTest::newRow("a tab stop after the marker")
        << QByteArray("\\fi0\\li0\\tx500") << 0.0 << 500 / 15.0 << QByteArray("\\tx500\\ls1");
}

// An item's text starts at its indent when its first line hangs, else at the first tab stop
// after the marker (the editing area draws the marker at the first-line indent, Qt's layout
// none); the file's own indents are what is written back.
void tst_Lists::hangingIndent()
{
    QFETCH(QByteArray, indents);
    QFETCH(double, left);
    QFETCH(double, textIndent);
    QFETCH(QByteArray, written);
    QTextDocument doc;
    QVERIFY(rtf::readRtf(withLists(QByteArray("\\pard" + indents + "\\ls1 item\\par").constData()), doc).ok());
    const QTextBlockFormat f = doc.begin().blockFormat();
    QCOMPARE(f.leftMargin(), left);
    QCOMPARE(f.textIndent(), textIndent);
    QCOMPARE(f.intProperty(QTextFormat::ListStyle), int(QTextListFormat::ListStyleUndefined));
    const QByteArray saved = rtf::writeRtf(doc, options());
    QVERIFY2(saved.contains(written + "\\ilvl0"), saved.constData());
    QTextDocument again;
    QVERIFY(rtf::readRtf(saved, again).ok());
    QCOMPARE(again.begin().blockFormat(), f);
    QCOMPARE(rtf::writeRtf(again, options()), saved);
}

// Real HTML mail encapsulated in RTF: its one ordered list item keeps its number.
void tst_Lists::encapsulatedHtml_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("rtf-stream-parser") << QStringLiteral("rtf-stream-parser/test/examples/encapsulated.rtf");
    QTest::newRow("rtfde") << QStringLiteral("rtfde/tests/test_data/rtf_parsing/encapsulated_example.rtf");
}

void tst_Lists::encapsulatedHtml()
{
    QFETCH(QString, file);
    QFile in(QStringLiteral(LISTRON_SHARED_DIR "/corpus/") + file);
    if (!in.open(QIODevice::ReadOnly))
        QSKIP("the corpus is not beside the repository");
    QTextDocument doc;
    QVERIFY(rtf::readRtf(in.readAll(), doc).ok());
    const QString d = describe(doc);
    QVERIFY2(d.contains(QLatin1String(" / 1.| This is a list item")), qPrintable(d));
    QVERIFY2(!d.contains(QLatin1String("1.\t")), qPrintable(d));
    QTextDocument again;
    QVERIFY(rtf::readRtf(rtf::writeRtf(doc, options()), again).ok());
    QCOMPARE(describe(again), d);
}

void tst_Lists::longListEdits_data()
{
    QTest::addColumn<bool>("outline");
    QTest::addColumn<QString>("edit");  // enter, delete, out (of the list), or delete-to
    QTest::addColumn<QString>("item");  // where, in the first part
    QTest::addColumn<QString>("until"); // delete-to: the item the deletion stops before

    QTest::newRow("new item") << false << "enter" << "i10" << QString();
    QTest::newRow("an item's paragraph deleted") << false << "delete" << "i5" << QString();
    QTest::newRow("an item no longer in the list") << false << "out" << "i20" << QString();
    QTest::newRow("items deleted across two parts") << false << "delete-to" << "i500" << "i530";
    QTest::newRow("outline: new item of the second level") << true << "enter" << "b3" << QString();
    QTest::newRow("outline: an item of the third level deleted") << true << "delete" << "c5" << QString();
    QTest::newRow("outline: an item of the second level out of the list") << true << "out" << "b7" << QString();
    QTest::newRow("outline: third-level items deleted across parts") << true << "delete-to" << "c400" << "c600";
}

// A list longer than a part is numbered on over its parts however the items of the first ones
// change, through undo and redo, and Save writes the numbers shown.
void tst_Lists::longListEdits()
{
    QFETCH(bool, outline);
    QFETCH(QString, edit);
    QFETCH(QString, item);
    QFETCH(QString, until);
    QTextDocument doc;
    QVERIFY(rtf::readRtf(longList(outline), doc).ok());
    QCOMPARE(firstWrongMarker(doc, outline), QString());
    const QString before = describe(doc);
    const QTextBlock at = blockOf(doc, item);
    QVERIFY(at.isValid() && at.textList());
    const QTextList *part = at.textList();
    QVERIFY(applyEdit(doc, edit, item, until));
    QVERIFY(describe(doc) != before);
    // The part edited is not the last of its list: the items after it are in parts of their own.
    QVERIFY(part->count() > 0);
    QVERIFY(part->item(part->count() - 1).next().textList() != part);
    QCOMPARE(firstWrongMarker(doc, outline), QString());
    const QString edited = describe(doc);

    // Save and open again: the numbers shown before.
    QTextDocument again;
    QVERIFY(rtf::readRtf(rtf::writeRtf(doc, options()), again).ok());
    QCOMPARE(describe(again), edited);

    doc.undo();
    QCOMPARE(describe(doc), before);
    doc.redo();
    QCOMPARE(describe(doc), edited);
}

// What Save writes after edits in the first part of a long list, LibreOffice numbers as shown.
void tst_Lists::libreOfficeNumbersEditedLongLists()
{
    if (testing::libreOffice().isEmpty())
        QSKIP("LibreOffice is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList edits[] = {{"enter", "i10", ""}, {"delete", "i5", ""}, {"out", "i20", ""}, {"delete-to", "i500", "i530"}};
    QStringList files;
    std::vector<QHash<QString, QString>> shown; // by item text, its marker
    for (const QStringList &e : edits) {
        QTextDocument doc;
        QVERIFY(rtf::readRtf(longList(false), doc).ok());
        QVERIFY(applyEdit(doc, e[0], e[1], e[2]));
        QHash<QString, QString> markers;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            markers.insert(b.text(), rtf::listMarker(b));
        shown.push_back(markers);
        QFile f(dir.filePath(e[0] + QStringLiteral(".rtf")));
        const QByteArray saved = rtf::writeRtf(doc, options());
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(saved) == saved.size());
        files << f.fileName();
    }
    const QString error = testing::convertWithLibreOffice(files, QStringLiteral("txt"), dir.filePath(QStringLiteral("out")),
                                                          dir.filePath(QStringLiteral("profile")));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (size_t i = 0; i < shown.size(); ++i) {
        QFile f(dir.filePath(QStringLiteral("out/") + edits[i][0] + QStringLiteral(".txt")));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(edits[i][0] + QStringLiteral(": LibreOffice wrote nothing")));
        int seen = 0;
        // A line of LibreOffice's text: the item's marker, a space, its text.
        const QRegularExpression line(QStringLiteral("^\\s*(\\S*)\\s+(\\S+)$"));
        for (const QString &l : QString::fromUtf8(f.readAll()).remove(QChar(0xFEFF)).split(u'\n')) {
            const QRegularExpressionMatch m = line.match(l.trimmed().isEmpty() ? QString() : QStringLiteral(" ") + l.trimmed());
            if (!m.hasMatch() || !shown[i].contains(m.captured(2)))
                continue;
            ++seen;
            QVERIFY2(shown[i].value(m.captured(2)) == m.captured(1),
                     qPrintable(QStringLiteral("%1: %2 shows %3, LibreOffice %4")
                                    .arg(edits[i][0], m.captured(2), shown[i].value(m.captured(2)), m.captured(1))));
        }
        QVERIFY2(seen > 1000, qPrintable(QStringLiteral("%1: LibreOffice shows %2 items").arg(edits[i][0]).arg(seen)));
    }
}

namespace {

// The first \leveltext and \levelnumbers groups of rtf: the length the text states, the text's
// characters (a \'hh or \uN one each), and where its numbers' places are by both groups.
struct WrittenLevel
{
    int length = -1;
    QString text;
    QList<int> places, listed;
};

// The next character of RTF text at i: a \'hh byte, a \uN character (its fallback skipped) or a
// character as it is; -1 at a group's end or the text's ";".
int nextChar(const QByteArray &rtf, qsizetype &i)
{
    while (i < rtf.size() && (rtf[i] == '\n' || rtf[i] == '\r'))
        ++i; // a line break of the file, no text
    if (i >= rtf.size() || rtf[i] == ';' || rtf[i] == '}')
        return -1;
    if (rtf.mid(i, 2) == "\\'") {
        i += 4;
        return rtf.mid(i - 2, 2).toInt(nullptr, 16);
    }
    if (rtf.mid(i, 2) == "\\u") {
        qsizetype end = i + 2;
        while (end < rtf.size() && (rtf[end] == '-' || std::isdigit(uchar(rtf[end]))))
            ++end;
        const int c = rtf.mid(i + 2, end - i - 2).toInt();
        i = end + (end < rtf.size() && rtf[end] == ' ');
        nextChar(rtf, i); // the fallback
        return c;
    }
    return uchar(rtf[i++]);
}

WrittenLevel writtenLevel(const QByteArray &rtf)
{
    WrittenLevel w;
    qsizetype i = rtf.indexOf("\\leveltext");
    if (i < 0)
        return w;
    i += 10;
    w.length = nextChar(rtf, i);
    for (int c = nextChar(rtf, i); c >= 0; c = nextChar(rtf, i)) {
        if (c < 9)
            w.places << int(w.text.size() + 1);
        w.text += QChar(char16_t(c));
    }
    i = rtf.indexOf("\\levelnumbers", i);
    if (i < 0)
        return w;
    i += 13;
    for (int c = nextChar(rtf, i); c >= 0; c = nextChar(rtf, i))
        w.listed << c;
    return w;
}

} // namespace


void tst_Lists::outlineEditsNumberAsSaved_data()
{
    QTest::addColumn<int>("edit");
    for (int i = 0; i < int(std::size(OutlineEdits)); ++i)
        QTest::newRow(OutlineEdits[i].name) << i;
}

// After an edit the items show the numbers Save writes as their markers and our reader counts
// in the saved file, whatever QTextLists the edit left them in; through undo and redo too.
void tst_Lists::outlineEditsNumberAsSaved()
{
    QFETCH(int, edit);
    const OutlineEdit &e = OutlineEdits[edit];
    QTextDocument doc;
    QVERIFY(rtf::readRtf(outlineToEdit(), doc).ok());
    const QString before = markers(doc);
    QCOMPARE(before, QStringLiteral("a 1. / a1 1.1. / a2 1.2. / b 2. / b1 2.1. / b1x a) / b2 2.2. / c 3. / c1 3.1."));
    QVERIFY(applyOutlineEdit(doc, e));
    QCOMPARE(markers(doc), QString::fromUtf8(e.expected));

    const QByteArray saved = rtf::writeRtf(doc, options());
    QCOMPARE(savedMarkers(saved), QString::fromUtf8(e.expected));
    QTextDocument again;
    QVERIFY(rtf::readRtf(saved, again).ok());
    QCOMPARE(markers(again), QString::fromUtf8(e.expected));
    // Saved again, the same markers (the items edited may be written in other groups of words).
    QCOMPARE(savedMarkers(rtf::writeRtf(again, options())), QString::fromUtf8(e.expected));

    doc.undo();
    QCOMPARE(markers(doc), before);
    doc.redo();
    QCOMPARE(markers(doc), QString::fromUtf8(e.expected));
}

// LibreOffice numbers what Save writes after each edit as the items show it.
void tst_Lists::libreOfficeNumbersEditedOutlines()
{
    if (testing::libreOffice().isEmpty())
        QSKIP("LibreOffice is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList files;
    for (int i = 0; i < int(std::size(OutlineEdits)); ++i) {
        QTextDocument doc;
        QVERIFY(rtf::readRtf(outlineToEdit(), doc).ok());
        QVERIFY(applyOutlineEdit(doc, OutlineEdits[i]));
        QCOMPARE(markers(doc), QString::fromUtf8(OutlineEdits[i].expected));
        QFile f(dir.filePath(QStringLiteral("edit%1.rtf").arg(i)));
        const QByteArray saved = rtf::writeRtf(doc, options());
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(saved) == saved.size());
        files << f.fileName();
    }
    const QString error = testing::convertWithLibreOffice(files, QStringLiteral("txt"), dir.filePath(QStringLiteral("out")),
                                                          dir.filePath(QStringLiteral("profile")));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (int i = 0; i < int(std::size(OutlineEdits)); ++i) {
        QFile f(dir.filePath(QStringLiteral("out/edit%1.txt").arg(i)));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("%1: LibreOffice wrote nothing").arg(i)));
        // A line of LibreOffice's text: the item's marker, a space, its text.
        QStringList seen;
        for (const QString &l : QString::fromUtf8(f.readAll()).remove(QChar(0xFEFF)).split(u'\n')) {
            const QStringList words = l.simplified().split(u' ');
            if (words.size() == 2)
                seen << words[1] + u' ' + words[0];
        }
        QCOMPARE(seen.join(QLatin1String(" / ")), QString::fromUtf8(OutlineEdits[i].expected));
    }
}

// Items pasted into a document whose list of the same \ls numbers otherwise are a list of their
// own there, counted from their start, and stay one through Save.
void tst_Lists::pasteIntoAnotherList()
{
    QTextDocument source, target;
    QVERIFY(rtf::readRtf(outlineToEdit(), source).ok());
    QVERIFY(rtf::readRtf(withLists("\\pard\\ls1 one\\par\\pard\\ls1 two\\par\\pard\\ls2 dot\\par"), target).ok());
    QVERIFY(paste(source, QStringLiteral("b"), QStringLiteral("b1"), target, QStringLiteral("two")));
    const QString expected = QStringLiteral("one 3. / two 4. / b 1. / b1 1.1. / dot \u2022");
    QCOMPARE(markers(target), expected);
    const QByteArray saved = rtf::writeRtf(target, options());
    QCOMPARE(savedMarkers(saved), expected);
    QTextDocument again;
    QVERIFY(rtf::readRtf(saved, again).ok());
    QCOMPARE(markers(again), expected);
}

// A numbered level whose text has no place for its number shows its text alone, as it is saved;
// the level below shows its number all the same.
void tst_Lists::levelWithoutNumber()
{
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\*\\listtable{\\list"
                           "{\\listlevel\\levelnfc0{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}\\fi-360\\li720}"
                           "{\\listlevel\\levelnfc0{\\leveltext\\'04\\'00.\\'01.;}{\\levelnumbers\\'01\\'03;}\\fi-360\\li1440}"
                           "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"
                           "\\pard\\ls1 x\\par\\pard\\ls1 y\\par\\pard\\ls1\\ilvl1 z\\par}";
    const QString expected = QStringLiteral("x \u2022 / y \u2022 / z 2.1.");
    QTextDocument doc;
    QVERIFY(rtf::readRtf(rtf, doc).ok());
    QCOMPARE(markers(doc), expected);
    const QByteArray saved = rtf::writeRtf(doc, options());
    QCOMPARE(savedMarkers(saved), expected);
    const WrittenLevel w = writtenLevel(saved);
    QCOMPARE(w.text, QStringLiteral("\u2022"));
    QVERIFY(w.places.isEmpty());
    QVERIFY2(saved.contains("\\levelnfc0"), saved.constData());
    QTextDocument again;
    QVERIFY(rtf::readRtf(saved, again).ok());
    QCOMPARE(markers(again), expected);
    QCOMPARE(rtf::writeRtf(again, options()), saved);
}

void tst_Lists::longLevelText_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("numbers"); // empty: the level's own number alone
    QTest::addColumn<QString>("marker");  // what the first item shows once written and read

    const QString p200(200, u'p'), s200(200, u's');
    QTest::newRow("text around the number")
        << int(QTextListFormat::ListDecimal) << p200 << s200 << QString() << QString(126, u'p') + u'1' + QString(128, u's');
    QTest::newRow("text before the number alone") << int(QTextListFormat::ListDecimal) << QString(300, u'p')
                                                  << QString() << QString() << QString(126, u'p') + u'1';
    // A character of two halves at the end of the room is not cut in two.
    QTest::newRow("two halves at the end")
        << int(QTextListFormat::ListDecimal) << QString(125, u'p') + QStringLiteral("\U0001F600x") << QString()
        << QString() << QString(125, u'p') + u'1';
    QTest::newRow("numbers of the levels above, long text between")
        << int(QTextListFormat::ListDecimal) << QString() << QStringLiteral(")")
        << QChar(0) + QString(300, u'-') + QChar(1) << QStringLiteral("1") + QString(125, u'-') + QStringLiteral("1)");
    QTest::newRow("a long bullet") << int(QTextListFormat::ListDisc) << QString(300, u'b') << QString() << QString()
                                   << QString(255, u'b');
}

// The marker's length is written in one byte: a longer level text is cut to what the byte can say,
// its numbers' places where \levelnumbers puts them, and LibreOffice reads the same text.
void tst_Lists::longLevelText()
{
    QFETCH(int, style);
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(QString, numbers);
    QFETCH(QString, marker);
    QTextDocument doc;
    QTextCursor c(&doc);
    c.insertText(QStringLiteral("before"));
    c.insertBlock();
    c.insertText(QStringLiteral("item"));
    QTextListFormat f;
    f.setStyle(QTextListFormat::Style(style));
    f.setIndent(0);
    f.setProperty(rtf::ListNumberProperty, 1);
    f.setProperty(rtf::ListLevelProperty, numbers.isEmpty() ? 0 : 1);
    if (style == QTextListFormat::ListDisc) {
        f.setProperty(rtf::ListBulletProperty, prefix);
    } else {
        f.setNumberPrefix(prefix);
        f.setNumberSuffix(suffix);
    }
    if (!numbers.isEmpty())
        f.setProperty(rtf::ListNumbersProperty, numbers);
    c.createList(f);
    const QByteArray saved = rtf::writeRtf(doc, options());

    // The level written: its length and its text agree, each place of a number is listed.
    const qsizetype level = numbers.isEmpty() ? saved.indexOf("{\\listlevel") : saved.indexOf("{\\listlevel", saved.indexOf("{\\listlevel") + 1);
    QVERIFY(level >= 0);
    const WrittenLevel w = writtenLevel(saved.mid(level));
    QVERIFY2(w.length >= 0, saved.constData());
    QCOMPARE(w.text.size(), qsizetype(w.length));
    QCOMPARE(w.listed, w.places);
    QVERIFY(w.length <= 255);
    QVERIFY(w.places.isEmpty() || w.places.last() < 128);

    QTextDocument again;
    QVERIFY(rtf::readRtf(saved, again).ok());
    QCOMPARE(rtf::listMarker(again.begin().next()), marker);

    // LibreOffice sees the list's level with the same text before and after its number.
    if (testing::libreOffice().isEmpty())
        QSKIP("LibreOffice is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile out(dir.filePath(QStringLiteral("long.rtf")));
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(saved) == saved.size());
    out.close();
    const QString error = testing::convertWithLibreOffice({out.fileName()}, QStringLiteral("fodt"), dir.path(),
                                                          dir.filePath(QStringLiteral("profile")));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QFile fodt(dir.filePath(QStringLiteral("long.fodt")));
    QVERIFY2(fodt.open(QIODevice::ReadOnly), "LibreOffice did not read what was written");
    const QString xml = QString::fromUtf8(fodt.readAll());
    const QString levelNumber = QString::number(numbers.isEmpty() ? 1 : 2);
    const QRegularExpression levelStyle(
        QStringLiteral("<text:list-level-style-(number|bullet) text:level=\"%1\"[^>]*>").arg(levelNumber));
    const QRegularExpressionMatch m = levelStyle.match(xml);
    QVERIFY2(m.hasMatch(), "no list level in LibreOffice's reading");
    const QString tag = m.captured(0);
    const auto attribute = [&](const char *name) {
        const QRegularExpressionMatch a = QRegularExpression(QLatin1String(name) + QStringLiteral("=\"([^\"]*)\"")).match(tag);
        return a.hasMatch() ? a.captured(1) : QString();
    };
    if (style == QTextListFormat::ListDisc) {
        QCOMPARE(attribute("text:bullet-char").size(), qsizetype(1)); // LibreOffice keeps a bullet's first character
    } else {
        // The item's own number is one LibreOffice numbers.
        const QString own = QStringLiteral("%%1%").arg(numbers.isEmpty() ? 1 : 2);
        QVERIFY2(attribute("loext:num-list-format").contains(own), qPrintable(attribute("loext:num-list-format")));
        QCOMPARE(attribute("style:num-prefix"), w.text.left(w.places.value(0, 1) - 1));
        QCOMPARE(attribute("style:num-suffix"), w.text.mid(w.places.isEmpty() ? 0 : w.places.last()));
    }
}

LISTRON_TEST_GUILESS_MAIN(tst_Lists)
#include "tst_lists.moc"
