// Throughput and memory of reading and writing RTF, on generated documents and on files given on
// the command line, with AbiWord's and LibreOffice's conversion of the same files beside when
// they are installed.
//
//   bench_rtf [--runs N] [--quick] [--hostile] [FILE.rtf ...]    (--hostile: those shapes alone)
//
// Every measurement runs in a child process of its own, so that its peak memory is its own.

#include "rtf/document.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. spawn() passes environ on, so children see what
// qputenv() has set here.
extern char **environ;

namespace {

// Only differences between two calls mean anything. The steady clock is not moved by changes to
// the system time.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Returns the number after a field name, which must include its colon: "VmRSS:    5120 kB" loses
// the name, is trimmed to "5120 kB" and gives 5120. The result is -1 if the file can't be opened
// or has no such field.
long statusKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Peak memory of the operation alone: the high-water mark is reset to what is resident now.
long resetPeak()
{
    // Writing 5 here makes Linux lower VmHWM to the present VmRSS. The VmRSS returned is the
    // baseline that child() later subtracts from VmHWM.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
    return statusKiB("VmRSS:");
}

// Generated prose, mixed Russian and English, formatting changing every few words.
void denseDocument(QTextDocument &doc, qsizetype chars, unsigned seed = 7)
{
    static const char *const words[] = {
        "съешь", "же", "ещё", "этих", "мягких", "французских", "булок", "да", "выпей", "чаю",
        "широкая", "электрификация", "южных", "губерний", "даст", "мощный", "толчок", "подъёму",
        "the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "pack", "my", "box",
        "with", "five", "dozen", "liquor", "jugs", "sphinx", "of", "black", "quartz", "judge", "vow"};
    static const char *const faces[] = {"Arial", "Times New Roman", "Courier New", "Verdana"};
    static const QRgb colors[] = {0x000000, 0xC00000, 0x00A000, 0x0000C0, 0x808000, 0x800080, 0x008080, 0x606060};
    // The standard fixes the output of mt19937, and pick() reduces it with a plain remainder, so
    // the same seed and size give the same document in every child process. Runs can therefore be
    // compared with each other, and the file emitted for the other converters holds the same
    // document as the one read.
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };

    std::vector<QString> wordList;
    for (const char *w : words)
        wordList.push_back(QString::fromUtf8(w));
    // Without this the document would keep undo records for the inserts, which cost memory and
    // time. The edit block opened below puts off the handling of changes until endEditBlock().
    doc.setUndoRedoEnabled(false);
    QTextCursor c(&doc);
    c.beginEditBlock();
    qsizetype total = 0;
    bool first = true;
    QString run;
    while (total < chars) {
        QTextBlockFormat b;
        const int a = pick(10);
        if (a == 0)
            b.setAlignment(Qt::AlignHCenter);
        else if (a == 1)
            b.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
        // A new QTextDocument already has one empty block. The first paragraph formats that block,
        // since inserting another would leave an empty paragraph at the top.
        if (first)
            c.setBlockFormat(b);
        else
            c.insertBlock(b);
        first = false;
        // Gives 40 to 119 words. The loop below has no step of its own: w advances where the words
        // are appended.
        const int paragraphWords = 40 + pick(80);
        for (int w = 0; w < paragraphWords;) {
            QTextCharFormat f;
            f.setFontFamilies({QString::fromLatin1(faces[pick(4)])});
            // Sizes run from 8 to 24 points, as pick(17) gives 0 to 16.
            f.setFontPointSize(8 + pick(17));
            if (pick(4) == 0)
                f.setFontWeight(QFont::Bold);
            if (pick(4) == 0)
                f.setFontItalic(true);
            if (pick(8) == 0)
                f.setFontUnderline(true);
            if (pick(16) == 0)
                f.setFontStrikeOut(true);
            if (pick(3) == 0)
                f.setForeground(QColor::fromRgb(colors[pick(8)]));
            run.clear();
            // A run has one to five words but stops at the paragraph's word count, so the last run
            // may be shorter.
            for (int n = 1 + pick(5); n > 0 && w < paragraphWords; --n, ++w) {
                run += wordList[size_t(pick(int(wordList.size())))];
                run += u' ';
            }
            // About one run in 400 also gets a word of 2000 letters with no place to break it.
            if (pick(400) == 0)
                run += QString(2000, u'ж');
            c.insertText(run, f);
            // Paragraph ends are not counted. The total is tested only between paragraphs, so the
            // text may pass chars by part of a paragraph.
            total += run.size();
        }
    }
    c.endEditBlock();
}

// Appends whole units until chars is reached, so the text may run over by less than one unit. A
// single insertText() without a format puts it in as one uniform run, the opposite case to
// everyCharFormatted().
void plainDocument(QTextDocument &doc, qsizetype chars, const QString &unit)
{
    QString s;
    s.reserve(chars);
    while (s.size() < chars)
        s += unit;
    doc.setUndoRedoEnabled(false);
    QTextCursor c(&doc);
    c.insertText(s);
}

// Weight alternates from one character to the next, so neighbours always differ and no two share a
// fragment. With the seven colours this makes 14 formats in turn: character 3, for instance, is a
// bold "d" in colour 0x6090C0. The cost is thus in the number of runs, not of formats.
void everyCharFormatted(QTextDocument &doc, qsizetype chars)
{
    doc.setUndoRedoEnabled(false);
    QTextCursor c(&doc);
    c.beginEditBlock();
    for (qsizetype i = 0; i < chars; ++i) {
        QTextCharFormat f;
        f.setFontWeight(i % 2 ? QFont::Bold : QFont::Normal);
        f.setForeground(QColor::fromRgb(QRgb(i % 7 * 0x203040)));
        c.insertText(QString(QChar(char16_t(u'a' + i % 26))), f);
    }
    c.endEditBlock();
}

// Adds whole units, so none is cut in the middle of a control word. The limit counts the head but
// not the tail: a 100-byte head and 40-byte units with a limit of 1000 stop at 1020 bytes, and
// then the tail follows. The reserve covers that overrun, so the buffer need not grow in the loop.
QByteArray repeated(const QByteArray &head, const QByteArray &unit, qsizetype bytes, const QByteArray &tail)
{
    QByteArray out = head;
    out.reserve(bytes + head.size() + tail.size() + unit.size());
    while (out.size() < bytes)
        out += unit;
    return out + tail;
}

// Leaves the outer group open, so whatever is built on it must end with one more '}'. The space
// after \pard ends the control word, which lets plain text follow directly.
const QByteArray Head = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}"
                        "{\\colortbl;\\red255\\green0\\blue0;}\\pard ";

// Input made to hurt a reader: shapes that once took quadratic time or memory many times the
// input's, each counted up so that no two units are alike.
QByteArray hostileRtf(const QString &shape, qsizetype bytes)
{
    QByteArray out = Head;
    out.reserve(bytes + 256);
    if (shape == u"distinct-tab-stops") {
        // Every paragraph's tab list has the same length and different stops.
        for (int i = 1; out.size() < bytes; ++i)
            out += "\\pard\\tx" + QByteArray::number(i) + "\\tx" + QByteArray::number(i + 100000) + " x\\par\r\n";
    } else if (shape == u"colour-sums") {
        // Text and highlight colours whose values add up to the same number in every run.
        constexpr int colours = 4096;
        out = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;";
        for (int i = 1; i <= colours; ++i)
            out += "\\red0\\green" + QByteArray::number(i >> 8) + "\\blue" + QByteArray::number(i & 255) + ';';
        out += "}\\pard ";
        for (int i = 0; out.size() < bytes; ++i) {
            const int fg = 1 + i % (colours - 1), bg = colours - fg;
            out += "{\\cf" + QByteArray::number(fg) + "\\highlight" + QByteArray::number(bg) + " x}";
            if (i % (colours - 1) == colours - 2)
                out += "{\\b y}"; // a new round of the same styles is found, not made
        }
    } else if (shape == u"tab-per-group") {
        // A paragraph with all but one of its tab stops, then groups that each add one more.
        out += "\\pard";
        for (int t = 1; t < 64; ++t)
            out += "\\tx" + QByteArray::number(t * 10);
        for (int i = 1000; out.size() < bytes; ++i)
            out += "{\\tx" + QByteArray::number(i) + '}';
    } else if (shape == u"tab-per-paragraph") {
        // The same, each group a paragraph of its own.
        out += "\\pard";
        for (int t = 1; t < 64; ++t)
            out += "\\tx" + QByteArray::number(t * 10);
        for (int i = 1000; out.size() < bytes; ++i)
            out += "{\\tx" + QByteArray::number(i) + " x\\par}";
    } else if (shape == u"distinct-indents") {
        for (int i = 1; out.size() < bytes; ++i)
            out += "\\pard\\li" + QByteArray::number(i) + " x\\par";
    } else if (shape == u"indent-sums") {
        // Two lengths whose sum is the same in every paragraph.
        for (int i = 1; out.size() < bytes; ++i)
            out += "\\pard\\li" + QByteArray::number(i) + "\\ri" + QByteArray::number(10'000'000 - i) + " x\\par";
    } else if (shape == u"kept-character-words") {
        // A word the document keeps as it is, with another value in every run.
        for (int i = 1; out.size() < bytes; ++i)
            out += "{\\lang" + QByteArray::number(i) + " x}";
    } else if (shape == u"kept-paragraph-words") {
        for (int i = 1; out.size() < bytes; ++i)
            out += "\\pard\\s" + QByteArray::number(i) + " x\\par";
    } else if (shape == u"kept-before-paragraphs") {
        // A group kept before each paragraph's first character, every one another.
        for (int i = 1; out.size() < bytes; ++i)
            out += "\\pard{\\*\\bkmkstart b" + QByteArray::number(i) + "}x\\par";
    } else if (shape == u"colour-table-semicolons") {
        out = "{\\rtf1\\ansi{\\colortbl" + QByteArray(bytes, ';') + "}x";
    } else if (shape == u"code-page-per-word") {
        for (int i = 1; out.size() < bytes; ++i)
            out += "\\ansicpg" + QByteArray::number(i) + "\\'e0";
    } else if (shape == u"font-table-entries") {
        out = "{\\rtf1\\ansi{\\fonttbl";
        for (int i = 0; out.size() < bytes; ++i)
            out += "{\\f" + QByteArray::number(i) + " F" + QByteArray::number(i) + ";}";
        out += "}x";
    } else {
        return {};
    }
    return out + '}';
}

// The RTF of a shape at a scale: documents built and written by us, or RTF made by hand.
QByteArray rtfFor(const QString &shape, qsizetype scale)
{
    if (QByteArray hostile = hostileRtf(shape, scale); !hostile.isEmpty())
        return hostile;
    const rtf::WriteOptions options;
    if (shape == u"dense") {
        QTextDocument doc;
        denseDocument(doc, scale);
        return rtf::writeRtf(doc, options);
    }
    if (shape == u"deep-nesting") {
        QByteArray s = Head;
        s += QByteArray(scale, '{') + "\\b deep" + QByteArray(scale, '}') + "}";
        return s;
    }
    if (shape == u"many-groups")
        return repeated(Head, "{\\b x}{\\i\\cf1 y}{\\ul z}", scale, "}");
    if (shape == u"hex-and-unicode")
        return repeated(Head, "\\'e0\\'e1\\'e2\\u1078\\'e6\\u-10179?\\u-8704?\\u20013? ", scale, "}");
    if (shape == u"big-table") {
        QByteArray row = "\\trowd\\trgaph108";
        for (int c = 1; c <= 8; ++c)
            row += "\\cellx" + QByteArray::number(c * 1200);
        for (int c = 0; c < 8; ++c)
            row += "\\pard\\intbl cell " + QByteArray::number(c) + "\\cell ";
        row += "\\row\r\n";
        return repeated(Head, row, scale, "}");
    }
    if (shape == u"tables-lists-pictures") {
        // What a document from Word holds beside its text: numbered and bulleted items, a table
        // with a merged cell and a list in a cell, a small picture and a link.
        const QByteArray lists =
            "{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}"
            "{\\listlevel\\levelnfc4{\\leveltext\\'02\\'01);}{\\levelnumbers\\'01;}\\fi-360\\li1440}\\listid1}"
            "{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}\\fi-360\\li720}\\listid2}}"
            "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}"
            "{\\listoverride\\listid2\\listoverridecount0\\ls2}}";
        const QByteArray unit =
            "\\pard Plain paragraph with {\\b bold} words and a {\\field{\\*\\fldinst HYPERLINK \"http://example.org\"}"
            "{\\fldrslt link}}.\\par\r\n"
            "{\\listtext 1.\\tab}\\pard\\fi-360\\li720\\ls1 numbered item\\par\r\n"
            "{\\listtext a)\\tab}\\pard\\fi-360\\li1440\\ls1\\ilvl1 second level\\par\r\n"
            "{\\listtext \\u8226 ?\\tab}\\pard\\fi-360\\li720\\ls2 bullet\\par\r\n"
            "\\trowd\\trgaph108\\clmgf\\cellx2400\\clmrg\\cellx4800\\clcbpat1\\cellx7200\\pard\\intbl wide\\cell\\cell"
            " shaded\\cell\\row\r\n\\trowd\\trgaph108\\cellx2400\\cellx4800\\cellx7200\\pard\\intbl a\\cell\\pard\\intbl\\ls1 "
            "in a cell\\cell c\\cell\\row\r\n"
            "\\pard {\\pict\\pngblip\\picw1\\pich1\\picwgoal240\\pichgoal240 89504e470d0a1a0a0000000d4948445200000001000000"
            "010806000000 1f15c4890000000d4944415478da63fccfc0500f000485018084a98c210000000049454e44ae426082} after\\par\r\n";
        return repeated(Head + lists, unit, scale, "}");
    }
    if (shape == u"long-list") {
        // One numbered list of many items, as Word writes it, each item with its fallback text.
        QByteArray out = Head
            + "{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}"
              "\\fi-360\\li720}\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}";
        out.reserve(scale + 256);
        for (int i = 1; out.size() < scale; ++i)
            out += "{\\listtext " + QByteArray::number(i) + ".\\tab}\\pard\\fi-360\\li720\\ls1 item number "
                + QByteArray::number(i) + "\\par\r\n";
        return out + '}';
    }
    if (shape == u"long-plain-text")
        return repeated(Head, "lorem ipsum dolor sit amet ", scale, "}");
    if (shape == u"many-paragraphs")
        return repeated(Head, "line\\par\r\n", scale, "}");
    if (shape == u"hex-picture")
        return repeated(Head + "{\\pict\\pngblip ", "89504e470d0a1a0a", scale, "}x}");
    return {};
}

// The counterpart of rtfFor() for the write op, with scale in characters. Only "dense" and
// "long-plain-text" are known to both functions; a name not listed here leaves doc empty.
void documentFor(QTextDocument &doc, const QString &shape, qsizetype scale)
{
    if (shape == u"dense")
        denseDocument(doc, scale);
    else if (shape == u"long-plain-text")
        plainDocument(doc, scale, QStringLiteral("lorem ipsum dolor sit amet "));
    else if (shape == u"cyrillic-cjk-emoji")
        plainDocument(doc, scale, QString::fromUtf8("съешь же ещё 中文字 😀 "));
    else if (shape == u"format-every-char")
        everyCharFormatted(doc, scale);
}

// The structure of a document as plain data, and Qt building it again through its public API
// the plain way: what reading could cost at the least.
struct Node;
struct CopyCell
{
    int row, column, rows, columns;
    QTextTableCellFormat format;
    std::vector<Node> content;
};
struct CopyTable
{
    int rows, columns;
    QTextTableFormat format;
    std::vector<CopyCell> cells;
};
struct Node
{
    QTextBlockFormat format;
    QTextCharFormat mark;
    std::vector<std::pair<QString, QTextCharFormat>> runs;
    std::vector<QTextCharFormat> ownRuns;
    int list = -1;
    std::shared_ptr<CopyTable> table; ///< a table in place of a block
};

struct Copy
{
    std::vector<Node> nodes;
    std::vector<QTextListFormat> lists;
    std::map<const QTextList *, int> listIndex;
    int characters = 0; ///< of the last document built
    int blocks = 0;
    /// Every format handed to Qt is made where it is inserted, from its properties, as a plain
    /// user of QTextCursor makes them; else the gathered objects, which the new document shares.
    bool afresh = false;
    long peakKiB = 0; ///< what building the last document added to the process at most

    template <typename F>
    F handed(const F &format) const
    {
        if (!afresh)
            return format;
        F f;
        const QMap<int, QVariant> properties = format.properties();
        for (auto p = properties.cbegin(); p != properties.cend(); ++p)
            f.setProperty(p.key(), made(p.value()));
        return f;
    }
    // Text and bytes of its own too, which a copy would share with the gathered value.
    static QVariant made(const QVariant &v)
    {
        switch (v.typeId()) {
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            return QByteArray(b.constData(), b.size());
        }
        case QMetaType::QString: {
            const QString s = v.toString();
            return QString(s.constData(), s.size());
        }
        case QMetaType::QStringList: {
            QStringList out;
            for (const QString &s : v.toStringList())
                out << QString(s.constData(), s.size());
            return out;
        }
        case QMetaType::QVariantList: {
            QVariantList out;
            for (const QVariant &e : v.toList())
                out << made(e);
            return out;
        }
        default:
            return v;
        }
    }

    void ownFormats() { own(nodes); }
    static QTextCharFormat ownCopy(const QTextCharFormat &format)
    {
        QTextCharFormat f;
        const QMap<int, QVariant> properties = format.properties();
        for (auto p = properties.cbegin(); p != properties.cend(); ++p)
            f.setProperty(p.key(), p.value());
        return f;
    }
    static void own(std::vector<Node> &nodes)
    {
        for (Node &n : nodes) {
            for (const auto &run : n.runs)
                n.ownRuns.push_back(ownCopy(run.second));
            if (n.table)
                for (CopyCell &cell : n.table->cells)
                    own(cell.content);
        }
    }

    double build(bool ownRuns)
    {
        QTextDocument doc;
        doc.setUndoRedoEnabled(false);
        std::vector<QTextList *> made(lists.size(), nullptr);
        const long before = resetPeak();
        const double b0 = now();
        QTextCursor c(&doc);
        c.beginEditBlock();
        fill(c, nodes, made, ownRuns, true);
        c.endEditBlock();
        const double t = now() - b0;
        peakKiB = statusKiB("VmHWM:") - before;
        characters = doc.characterCount();
        blocks = doc.blockCount();
        return t;
    }

    // The cursor's block is the frame's first one: it takes the first node's block.
    void fill(QTextCursor &c, const std::vector<Node> &content, std::vector<QTextList *> &made, bool ownRuns, bool root)
    {
        bool fresh = true;
        bool frameStart = true;
        for (const Node &n : content) {
            if (n.table) {
                const CopyTable &t = *n.table;
                QTextTable *table = c.insertTable(t.rows, t.columns, handed(t.format));
                for (const CopyCell &cell : t.cells)
                    if (cell.format.propertyCount() > 0)
                        table->cellAt(cell.row, cell.column).setFormat(handed(cell.format));
                for (const CopyCell &cell : t.cells)
                    if (cell.rows > 1 || cell.columns > 1)
                        table->mergeCells(cell.row, cell.column, cell.rows, cell.columns);
                for (const CopyCell &cell : t.cells) {
                    QTextCursor in = table->cellAt(cell.row, cell.column).firstCursorPosition();
                    fill(in, cell.content, made, ownRuns, false);
                }
                c = table->lastCursorPosition();
                c.movePosition(QTextCursor::NextCharacter);
                fresh = true;
                frameStart = false;
                continue;
            }
            if (fresh) {
                if (n.format != QTextBlockFormat())
                    c.setBlockFormat(handed(n.format));
                // A cell's first block's mark is the cell's marker, and the one after a table
                // the table's end: only the document's first block has a mark of its own here.
                if (root && frameStart)
                    c.setBlockCharFormat(handed(n.mark));
            } else {
                c.insertBlock(handed(n.format), handed(n.mark));
            }
            fresh = false;
            frameStart = false;
            for (size_t i = 0; i < n.runs.size(); ++i)
                c.insertText(n.runs[i].first, ownRuns ? n.ownRuns[i] : handed(n.runs[i].second));
            if (n.list >= 0) {
                if (QTextList *l = made[size_t(n.list)])
                    l->add(c.block());
                else
                    made[size_t(n.list)] = c.createList(handed(lists[size_t(n.list)]));
            }
        }
    }
};

void gather(QTextFrame::iterator it, std::vector<Node> &out, Copy &copy);

std::shared_ptr<CopyTable> gatherTable(QTextTable *table, Copy &copy)
{
    auto t = std::make_shared<CopyTable>();
    t->rows = table->rows();
    t->columns = table->columns();
    t->format = table->format();
    for (int r = 0; r < table->rows(); ++r)
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(r, column);
            if (cell.row() != r || cell.column() != column)
                continue;
            QTextTableCellFormat f = cell.format().toTableCellFormat();
            for (int p : {QTextFormat::ObjectIndex, QTextFormat::ObjectType, QTextFormat::TableCellRowSpan,
                          QTextFormat::TableCellColumnSpan})
                f.clearProperty(p);
            t->cells.push_back({r, column, cell.rowSpan(), cell.columnSpan(), f, {}});
            gather(cell.begin(), t->cells.back().content, copy);
        }
    return t;
}

void gather(QTextFrame::iterator it, std::vector<Node> &out, Copy &copy)
{
    for (; !it.atEnd(); ++it) {
        Node n;
        if (QTextTable *table = qobject_cast<QTextTable *>(it.currentFrame())) {
            n.table = gatherTable(table, copy);
            out.push_back(std::move(n));
            continue;
        }
        const QTextBlock b = it.currentBlock();
        if (!b.isValid())
            continue;
        n.format = b.blockFormat();
        n.format.clearProperty(QTextFormat::ObjectIndex);
        n.mark = b.charFormat();
        for (auto f = b.begin(); !f.atEnd(); ++f)
            n.runs.emplace_back(f.fragment().text(), f.fragment().charFormat());
        if (const QTextList *l = b.textList()) {
            if (!copy.listIndex.count(l)) {
                copy.listIndex.emplace(l, int(copy.lists.size()));
                copy.lists.push_back(l->format());
            }
            n.list = copy.listIndex.at(l);
        }
        out.push_back(std::move(n));
    }
}

// Child: prints "seconds opPeakKiB bytes chars buildSeconds ownFormatsBuildSeconds peakKiB blocks",
// peakKiB the process's peak while the operation ran (what the baselines take afterwards is not in
// it). "read-alone" is "read" without the baselines; "qt" reads the document, gathers it as plain
// data, and times and measures only Qt building it again through QTextCursor, each format (and
// the text and bytes in it) made where it is inserted.
int child(const QString &op, const QString &shape, qsizetype scale, const QString &path)
{
    // glibc raises its threshold for serving a block by mmap each time such a block is freed (up
    // to 32 MiB), and blocks below it that grow by copying leave their old copies in the heap: what
    // one read takes would depend on what the process freed before it (the generated input's
    // first copy here, a closed document in the editor; 13 MB of 285 at 20 MB of paragraphs).
    // Every child measures with glibc's initial threshold, as a freshly started editor has it.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    if (op == u"emit") {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(rtfFor(shape, scale)) >= 0 ? 0 : 1;
    }
    if (op == u"write") {
        QTextDocument doc;
        if (shape == u"file") {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return 1;
            rtf::readDocument(f.readAll(), doc);
        } else {
            documentFor(doc, shape, scale);
        }
        const long before = resetPeak();
        const double t0 = now();
        const QByteArray out = rtf::writeRtf(doc, rtf::WriteOptions());
        const double t = now() - t0;
        const long peak = statusKiB("VmHWM:");
        std::printf("%.6f %ld %lld %d 0 0 %ld %d\n", t, peak - before, qlonglong(out.size()), doc.characterCount(), peak,
                    doc.blockCount());
        return 0;
    }
    QByteArray data;
    if (shape == u"file") {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        data = f.readAll();
    } else {
        data = rtfFor(shape, scale);
    }
    // What a process does once, before its first document (Qt's font set-up, the code page
    // converters), is done before the clock starts: an editor has done it before anything is
    // opened, and the baselines below would not pay it.
    {
        QTextDocument warm;
        rtf::readDocument("{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0 Arial;}}\\f0\\b w\\'e0}", warm);
    }
    if (op == u"qt") {
        // The read document stays: freed, it would leave pages half used all over the heap, which
        // the copy would fill without growing the process.
        QTextDocument doc;
        rtf::readDocument(data, doc);
        Copy copy;
        gather(doc.rootFrame()->begin(), copy.nodes, copy);
        const int characters = doc.characterCount(), blocks = doc.blockCount();
        copy.afresh = true;
        const double t = copy.build(false);
        if (copy.characters != characters || copy.blocks != blocks)
            return 1;
        std::printf("%.6f %ld %lld %d 0 0 %ld %d\n", t, copy.peakKiB, qlonglong(data.size()), characters,
                    statusKiB("VmHWM:"), blocks);
        return 0;
    }
    QTextDocument doc;
    const long before = resetPeak();
    const double t0 = now();
    if (op == u"read-plain")
        rtf::readPlainText(data, doc);
    else
        rtf::readDocument(data, doc);
    const double t = now() - t0;
    const long processPeak = statusKiB("VmHWM:");
    const long peak = processPeak - before;
    if (op == u"read-alone") {
        std::printf("%.6f %ld %lld %d 0 0 %ld %d\n", t, peak, qlonglong(data.size()), doc.characterCount(), processPeak,
                    doc.blockCount());
        return 0;
    }

    // What building the same document costs Qt alone: one insert per fragment, a table made at
    // its final size, its cells' formats and merges set and then filled in order, each list's
    // items added to it, all in one edit block. Twice: with the document's own format objects,
    // which Qt finds at once (the strictest measure, and what the reader itself hands Qt), and
    // with a format of its own for every run, as a builder that makes each run's format gets
    // them (what the runs cost inserted plainly; the formats are made before the clock starts).
    Copy copy;
    gather(doc.rootFrame()->begin(), copy.nodes, copy);
    const double shared = copy.build(false);
    copy.ownFormats();
    const double separate = copy.build(true);
    if (copy.characters != doc.characterCount() || copy.blocks != doc.blockCount()) {
        std::fprintf(stderr, "Qt's own building made %d characters in %d blocks, the read %d in %d\n", copy.characters,
                     copy.blocks, doc.characterCount(), doc.blockCount());
        return 1;
    }
    std::printf("%.6f %ld %lld %d %.6f %.6f %ld %d\n", t, peak, qlonglong(data.size()), doc.characterCount(), shared,
                separate, processPeak, doc.blockCount());
    return 0;
}

struct Sample
{
    double seconds = 0;
    long opPeakKiB = 0;
    long processPeakKiB = 0;
    qint64 bytes = 0;
    qint64 chars = 0;
    qint64 blocks = 0;
    double buildSeconds = 0;    ///< Qt building the same document, with its own format objects
    double ownBuildSeconds = 0; ///< the same with a format object per run
    bool ok = false;
};

// Runs argv to its end; its peak memory comes from the kernel's accounting of the child.
Sample spawn(const std::vector<std::string> &argv, const QString &outputFile = QString())
{
    Sample s;
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return s;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const double t0 = now();
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[1]);
    if (rc != 0) {
        close(pipefd[0]);
        return s;
    }
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;)
        out.append(buf, size_t(n));
    close(pipefd[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = now() - t0;
    s.processPeakKiB = usage.ru_maxrss;
    s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!outputFile.isEmpty()) {
        s.seconds = wall;
        return s;
    }
    long long bytes = 0;
    int chars = 0;
    long peak = 0;
    int blocks = 0;
    if (std::sscanf(out.c_str(), "%lf %ld %lld %d %lf %lf %ld %d", &s.seconds, &s.opPeakKiB, &bytes, &chars, &s.buildSeconds,
                    &s.ownBuildSeconds, &peak, &blocks) != 8)
        s.ok = false;
    s.blocks = blocks;
    if (peak > 0)
        s.processPeakKiB = peak;
    s.bytes = bytes;
    s.chars = chars;
    return s;
}

// Sorts a copy of the chosen figure and takes the element at half the size: the third of five, and
// also the third of four, as an even count gives the upper of the middle two. No samples give 0.
template <typename F>
double median(std::vector<Sample> &v, F field)
{
    std::vector<double> x;
    for (const Sample &s : v)
        x.push_back(field(s));
    std::sort(x.begin(), x.end());
    return x.empty() ? 0 : x[x.size() / 2];
}

// Path of this program, which measure() starts again as its child; main() must set it before the
// first measurement.
std::string self;
int runs = 5;

void header()
{
    // The widths match the row formats in measure() and others(), so they have to be changed
    // together.
    std::printf("%-34s %-6s %9s %10s %9s %9s %10s %8s %9s %7s %9s %7s\n", "shape", "op", "RTF MB", "chars", "median s",
                "MB/s", "peak MiB", "op MiB", "Qt build s", "adds", "per-run s", "adds");
}

Sample measure(const char *label, const QString &op, const QString &shape, qsizetype scale, const QString &path = QString())
{
    std::vector<Sample> samples;
    for (int r = 0; r < runs; ++r) {
        // An empty path is still passed as an argument, because main() takes the child branch only
        // with at least six entries in argv.
        Sample s = spawn({self, "--child", op.toStdString(), shape.toStdString(), std::to_string(scale), path.toStdString()});
        // A single failed run ends the whole row. The Sample returned has ok false, which callers
        // check before they compare or go on.
        if (!s.ok) {
            std::printf("%-34s %-6s failed\n", label, qPrintable(op));
            return {};
        }
        samples.push_back(s);
    }
    // Bytes and chars come from the first run, as the same input is used for each. The other
    // figures get a median each, so they may stem from different runs.
    Sample m = samples.front();
    m.seconds = median(samples, [](const Sample &s) { return s.seconds; });
    m.buildSeconds = median(samples, [](const Sample &s) { return s.buildSeconds; });
    m.ownBuildSeconds = median(samples, [](const Sample &s) { return s.ownBuildSeconds; });
    m.opPeakKiB = long(median(samples, [](const Sample &s) { return double(s.opPeakKiB); }));
    m.processPeakKiB = long(median(samples, [](const Sample &s) { return double(s.processPeakKiB); }));
    const double mb = m.bytes / 1e6;
    std::printf("%-34s %-6s %9.2f %10lld %9.4f %9.1f %10.1f %8.1f", label, qPrintable(op), mb, qlonglong(m.chars), m.seconds,
                m.seconds > 0 ? mb / m.seconds : 0.0, m.processPeakKiB / 1024.0, m.opPeakKiB / 1024.0);
    // What reading costs beyond Qt's own building of the same document, run by run, against
    // both ways of building it; where Qt builds next to nothing (a single run, a picture) there
    // is nothing to compare with.
    if (op != u"write") {
        // The percentage is the median of the ratios within each run, not a ratio of medians. A
        // read of 0.30 s against a build of 0.20 s gives 50%. The limit of 1 ms is applied to the
        // median build time.
        const auto adds = [&](double built, auto field) {
            std::printf(" %9.4f", built);
            if (built >= 0.001)
                std::printf(" %6.0f%%", 100 * median(samples, [&](const Sample &s) { return s.seconds / field(s) - 1; }));
            else
                std::printf(" %7s", "-");
        };
        adds(m.buildSeconds, [](const Sample &s) { return s.buildSeconds; });
        adds(m.ownBuildSeconds, [](const Sample &s) { return s.ownBuildSeconds; });
    }
    std::printf("\n");
    // Shows each row as soon as it is done, even when stdout is a pipe or a file and would be
    // buffered.
    std::fflush(stdout);
    return m;
}

// AbiWord's and LibreOffice's conversion of the same file to text, whole processes.
void others(const char *label, const QString &file, qint64 bytes)
{
    // Changes HOME in this process, since spawn() hands on its environment. The converters then
    // find an empty home directory rather than the user's settings, and it is removed on return.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    const QString out = home.filePath(QStringLiteral("out.txt"));
    const struct { const char *name; const char *exe; std::vector<std::string> args; } programs[] = {
        {"abiwd", "abiword", {"--to=txt", "-o", out.toStdString(), file.toStdString()}},
        {"lo", "soffice", {"--headless", "--convert-to", "txt:Text", "--outdir", home.path().toStdString(), file.toStdString()}},
    };
    for (const auto &p : programs) {
        // A program that is not installed is left out without a row.
        const QString exe = QStandardPaths::findExecutable(QLatin1String(p.exe));
        if (exe.isEmpty())
            continue;
        std::vector<std::string> argv{exe.toStdString()};
        argv.insert(argv.end(), p.args.begin(), p.args.end());
        std::vector<Sample> samples;
        // Whole programs are slow to run, so three runs at most are made, and a single one for
        // files above 20 MB.
        const int n = bytes > 20'000'000 ? 1 : std::min(runs, 3);
        for (int r = 0; r < n; ++r)
            samples.push_back(spawn(argv, out));
        const double t = median(samples, [](const Sample &s) { return s.seconds; });
        const double peak = median(samples, [](const Sample &s) { return double(s.processPeakKiB); });
        std::printf("%-34s %-6s %9.2f %10s %9.4f %9.1f %10.1f   (whole process, %d run%s)\n", label, p.name, bytes / 1e6, "",
                    t, t > 0 ? bytes / 1e6 / t : 0.0, peak / 1024.0, n, n > 1 ? "s" : "");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 6 && std::strcmp(argv[1], "--child") == 0) {
        QGuiApplication app(argc, argv);
        return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoll(argv[4]),
                     argc > 5 ? QString::fromLocal8Bit(argv[5]) : QString());
    }

    QCoreApplication app(argc, argv);
    self = QCoreApplication::applicationFilePath().toStdString();
    bool quick = false;
    bool hostileOnly = false;
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--hostile") == 0)
            hostileOnly = true;
        else
            files << QString::fromLocal8Bit(argv[i]);
    }
    QTemporaryDir tmp;

    if (!hostileOnly) {
        std::printf("Generated documents: mixed Russian and English, formatting changing every few words. "
                    "Medians of %d runs; peak MiB is the child process's while the operation ran, op MiB what the "
                    "operation adds.\n\n",
                    runs);
        header();
        const std::vector<qsizetype> sizes = quick ? std::vector<qsizetype>{150'000} : std::vector<qsizetype>{150'000, 1'430'000, 7'100'000};
        for (qsizetype chars : sizes) {
            const std::string label = "dense " + std::to_string(chars / 1000) + "k chars";
            measure(label.c_str(), QStringLiteral("write"), QStringLiteral("dense"), chars);
            const Sample read = measure(label.c_str(), QStringLiteral("read"), QStringLiteral("dense"), chars);
            const QString file = tmp.filePath(QStringLiteral("dense-%1.rtf").arg(chars));
            if (read.ok && spawn({self, "--child", "emit", "dense", std::to_string(chars), file.toStdString()}, file).ok)
                others(label.c_str(), file, read.bytes);
        }

        std::printf("\nPathological shapes, each at two scales (x4 input: linear time grows about x4).\n\n");
        header();
        const qsizetype base = quick ? 1'000'000 : 4'000'000;
        const struct { const char *shape; const char *op; qsizetype scale; } shapes[] = {
            {"deep-nesting", "read", 100'000},
            {"many-groups", "read", base},
            {"hex-and-unicode", "read", base},
            {"big-table", "read", base},
            {"tables-lists-pictures", "read", base},
            {"long-list", "read", base},
            {"long-plain-text", "read", base},
            {"many-paragraphs", "read", base},
            {"hex-picture", "read", base},
            {"long-plain-text", "write", base},
            {"cyrillic-cjk-emoji", "write", base / 4},
            {"format-every-char", "write", base / 40},
        };
        for (const auto &s : shapes) {
            const Sample small = measure(s.shape, QLatin1String(s.op), QLatin1String(s.shape), s.scale);
            const std::string big = std::string(s.shape) + " x4";
            const Sample large = measure(big.c_str(), QLatin1String(s.op), QLatin1String(s.shape), s.scale * 4);
            if (small.ok && large.ok && small.seconds > 0)
                std::printf("%-34s time x%.1f, op memory x%.1f\n", "", large.seconds / small.seconds,
                            small.opPeakKiB > 0 ? double(large.opPeakKiB) / small.opPeakKiB : 0.0);
        }
    }

    std::printf("\nHostile shapes, each at two sizes. A read may take at most 8 x the input + 64 MiB "
                "(op MiB, what reading adds to the process, median of %d runs), in time linear in the input. "
                "Qt MiB: what Qt alone adds building the same document through QTextCursor, each format made "
                "where it is inserted (one run); B/par: op MiB and Qt MiB by paragraph.\n\n",
                std::min(runs, 3));
    std::printf("%-30s %8s %8s %9s %8s %8s %9s %7s %7s %8s %s\n", "shape", "input MB", "median s", "peak MiB", "op MiB",
                "Qt MiB", "paragraphs", "B/par", "Qt B/par", "op/input", "within 8x+64");
    const char *const hostile[] = {"distinct-tab-stops", "colour-sums", "tab-per-group", "tab-per-paragraph",
                                   "distinct-indents", "indent-sums", "kept-character-words", "kept-paragraph-words",
                                   "kept-before-paragraphs", "colour-table-semicolons", "code-page-per-word",
                                   "font-table-entries", "many-paragraphs"};
    const qsizetype hostileBase = quick ? 2'000'000 : 5'000'000;
    for (const char *shape : hostile) {
        double firstSeconds = 0;
        for (qsizetype bytes : {hostileBase, hostileBase * 4}) {
            std::vector<Sample> samples;
            for (int r = 0; r < std::min(runs, 3); ++r) {
                Sample s = spawn({self, "--child", "read-alone", shape, std::to_string(bytes), ""});
                if (s.ok)
                    samples.push_back(s);
            }
            const std::string label = std::string(shape) + (bytes == hostileBase ? "" : " x4");
            if (samples.empty()) {
                std::printf("%-30s failed\n", label.c_str());
                continue;
            }
            const Sample qt = spawn({self, "--child", "qt", shape, std::to_string(bytes), ""});
            const double t = median(samples, [](const Sample &s) { return s.seconds; });
            const double opMiB = median(samples, [](const Sample &s) { return double(s.opPeakKiB); }) / 1024.0;
            const double peakMiB = median(samples, [](const Sample &s) { return double(s.processPeakKiB); }) / 1024.0;
            const double inMiB = samples.front().bytes / 1048576.0;
            const double paragraphs = double(std::max<qint64>(1, samples.front().blocks));
            std::printf("%-30s %8.2f %8.3f %9.1f %8.1f ", label.c_str(), samples.front().bytes / 1e6, t, peakMiB, opMiB);
            if (qt.ok)
                std::printf("%8.1f", qt.opPeakKiB / 1024.0);
            else
                std::printf("%8s", "failed");
            // By paragraph only where there are paragraphs to speak of.
            const bool many = samples.front().blocks >= 1000;
            std::printf(" %9lld", qlonglong(samples.front().blocks));
            if (many)
                std::printf(" %7.0f", opMiB * 1048576 / paragraphs);
            else
                std::printf(" %7s", "-");
            if (qt.ok && many)
                std::printf(" %8.0f", qt.opPeakKiB * 1024.0 / paragraphs);
            else
                std::printf(" %8s", "-");
            std::printf(" %8.1f %s", opMiB / inMiB, opMiB <= 8 * inMiB + 64 ? "yes" : "NO");
            if (bytes != hostileBase && firstSeconds > 0)
                std::printf("   time x%.1f", t / firstSeconds);
            std::printf("\n");
            std::fflush(stdout);
            firstSeconds = t;
        }
    }

    if (!files.isEmpty()) {
        std::printf("\nFiles.\n\n");
        header();
        for (const QString &f : files) {
            const std::string label = QFileInfo(f).fileName().toStdString();
            measure(label.c_str(), QStringLiteral("write"), QStringLiteral("file"), 0, f);
            const Sample read = measure(label.c_str(), QStringLiteral("read"), QStringLiteral("file"), 0, f);
            if (read.ok)
                others(label.c_str(), f, read.bytes);
        }
    }
    return 0;
}
