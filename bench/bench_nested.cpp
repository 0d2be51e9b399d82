// Layout of tables nested in tables: the editing area's own layout against Qt's layout of the
// same document.
//
//   bench_nested [--runs N] [--depths 2,5,10] [FILE.rtf ...]
//
// Each document (the files given, then one generated for each depth: a table of two rows and two
// columns whose first cell holds the next table, as many levels deep) is read as Open reads it
// and given to an area of the main window's size. "area" is the time until the area's layout has
// laid out everything (the background layout included) and painted the area once; "Qt" is the
// time Qt's own layout takes to lay out a copy of the same document to its end; "a key" is a
// letter typed at the end of the deepest cell's first paragraph, until the area has painted it,
// and the same letter inserted in the copy, until Qt has laid it out to its end. The figures are
// medians over the runs, in milliseconds. Run it on the offscreen platform or on a display.

#include "platform/trichedit.h"
#include "platform/trichedit_layout.h"
#include "rtf/reader.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextBlock>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A table at level (1 the outermost) of depth levels, as a word processor writes one: fixed
// widths, borders, its first cell holding a paragraph and the next level's table.
void nestedTable(QByteArray &out, int level, int depth)
{
    const int width = 9000 - 500 * level;
    const QByteArray itap = "\\pard\\intbl\\itap" + QByteArray::number(level) + ' ';
    const QByteArray cellEnd = level == 1 ? "\\cell " : "\\nestcell ";
    QByteArray row = "\\trowd\\trgaph108\\trleft0";
    for (const int edge : {width - 1200, width})
        row += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx"
            + QByteArray::number(edge);
    const QByteArray rowEnd = level == 1 ? row + "\\row\n" : "{\\*\\nesttableprops" + row + "\\nestrow}{\\nonesttables\\par}\n";
    const QByteArray level_ = QByteArray::number(level);
    out += itap + "Level " + level_ + " holds the table of the next level\\par\n";
    if (level < depth)
        nestedTable(out, level + 1, depth);
    out += itap + "and ends its first cell here" + cellEnd + itap + "second cell " + level_ + cellEnd + rowEnd;
    out += itap + "A row of two cells at level " + level_ + cellEnd + itap + "its second cell" + cellEnd + rowEnd;
}

QByteArray nestedDocument(int depth)
{
    QByteArray out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20\n"
                     "\\pard A paragraph above the tables\\par\n";
    nestedTable(out, 1, depth);
    out += "\\pard A paragraph below them\\par\n}";
    return out;
}

// The position at the end of the first paragraph of the most deeply nested cell.
int deepestPosition(QTextDocument &doc)
{
    int best = 0, depth = -1;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        int d = 0;
        for (QTextFrame *f = doc.frameAt(b.position()); f; f = f->parentFrame())
            ++d;
        if (d > depth) {
            depth = d;
            best = b.position() + b.length() - 1;
        }
    }
    return best;
}

struct Figures
{
    std::vector<double> area, qt, key, qtKey;
    bool own = true;
};

bool measure(const QByteArray &rtf, Figures &f)
{
    TRichEdit edit;
    edit.resize(497, 425);
    edit.show();
    QCoreApplication::processEvents();
    auto doc = std::make_unique<TRichEditDocument>();
    if (!rtf::readRtf(rtf, *doc).ok())
        return false;
    std::unique_ptr<QTextDocument> reference(doc->clone());
    QElapsedTimer t;
    t.start();
    edit.replaceDocument(std::move(doc));
    auto *layout = qobject_cast<LazyTextLayout *>(edit.document()->documentLayout());
    f.own = layout != nullptr;
    if (layout)
        layout->layOutAll();
    // The background layout of big tables' bands, bounded: it does its work in slices.
    for (int i = 0; layout && !layout->isComplete() && i < 1000000; ++i)
        QCoreApplication::processEvents();
    QImage image(edit.viewport()->size(), QImage::Format_ARGB32);
    edit.viewport()->render(&image);
    f.area.push_back(t.nsecsElapsed() / 1e6);

    // A letter typed in the deepest cell, until the area has painted it.
    QTextCursor caret = edit.textCursor();
    caret.setPosition(deepestPosition(*edit.document()));
    edit.setTextCursor(caret);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    t.restart();
    QApplication::sendEvent(&edit, &press);
    QApplication::sendEvent(&edit, &release);
    edit.viewport()->render(&image);
    f.key.push_back(t.nsecsElapsed() / 1e6);

    reference->setPageSize(edit.document()->pageSize());
    t.restart();
    QAbstractTextDocumentLayout *qt = reference->documentLayout();
    qt->blockBoundingRect(reference->lastBlock());
    qt->documentSize();
    f.qt.push_back(t.nsecsElapsed() / 1e6);
    t.restart();
    QTextCursor typed(reference.get());
    typed.setPosition(deepestPosition(*reference));
    typed.insertText(QStringLiteral("x"));
    qt->blockBoundingRect(reference->lastBlock());
    qt->documentSize();
    f.qtKey.push_back(t.nsecsElapsed() / 1e6);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int runs = 3;
    QList<int> depths = {2, 5, 10};
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, atoi(argv[++i]));
        } else if (qstrcmp(argv[i], "--depths") == 0 && i + 1 < argc) {
            depths.clear();
            for (const QByteArray &d : QByteArray(argv[++i]).split(','))
                if (d.toInt() > 0)
                    depths << d.toInt();
        } else {
            files << QString::fromLocal8Bit(argv[i]);
        }
    }
    std::vector<std::pair<QString, QByteArray>> documents;
    for (const QString &name : files) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(name));
            return 1;
        }
        documents.emplace_back(QFileInfo(name).fileName(), file.readAll());
    }
    for (const int depth : depths)
        documents.emplace_back(QStringLiteral("nested %1 deep").arg(depth), nestedDocument(depth));

    std::printf("bench_nested: medians of %d runs (milliseconds)\n", runs);
    for (const auto &[name, rtf] : documents) {
        Figures f;
        for (int r = 0; r < runs; ++r)
            if (!measure(rtf, f)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(name));
                return 1;
            }
        std::printf("  %-24s area %9.1f  Qt %9.1f   a key: area %9.1f  Qt %9.1f%s\n", qPrintable(name),
                    median(f.area), median(f.qt), median(f.key), median(f.qtKey), f.own ? "" : "  (left to Qt's layout)");
        std::fflush(stdout);
    }
    return 0;
}
