// Keys in long lists: a list of 20,000 items (one level, and an outline whose third level shows
// the numbers of the levels above, "1.2.3.", the same with the third level going on over
// items of the second, and an outline whose every item of the first level has one item below
// it, where every item is a run of its own to number) opened in the editing area, then Enter and
// Backspace (an item added, an item taken out of its list) and a typed letter near the start
// and near the end of the list, each timed to the end of the area's repaint; and the time the
// markers of a screenful of items take to work out right after an edit, near the start and the end.
//
//   bench_lists [--runs N] [--items N]      (run it on the offscreen platform)

#include "platform/trichedit.h"
#include "rtf/document.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

QByteArray longList(int items, bool outline, bool goesOn = false, bool pairs = false)
{
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Serif;}}{\\*\\listtable{\\list"
                     "{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}"
                     "{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'04\\'00.\\'01.;}{\\levelnumbers\\'01\\'03;}\\fi-360\\li1440}"
                     "{\\listlevel\\levelnfc0\\levelstartat1" + QByteArray(goesOn ? "\\levelnorestart1" : "") + "{\\leveltext\\'06\\'00.\\'01.\\'02.;}"
                     "{\\levelnumbers\\'01\\'03\\'05;}\\fi-360\\li2160}\\listid1}}"
                     "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}";
    for (int i = 0; i < items; ++i) {
        // The outline: two items above, then every other item under the second.
        const int level = pairs ? i % 2 : !outline ? 0 : i == 0 ? 0 : i == 1 ? 1 : 2;
        rtf += "\\pard\\fi-360\\li720\\ls1\\ilvl" + QByteArray::number(level) + " item " + QByteArray::number(i) + "\\par\n";
    }
    return rtf + "}";
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

struct Figures
{
    std::vector<double> enter, backspace, letter, markers;
};

double timed(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

// Keys at item, each followed by the area's repaint.
void keysAt(TRichEdit &edit, int item, Figures &out, int rounds)
{
    QTextDocument &doc = *edit.document();
    for (int r = 0; r < rounds; ++r) {
        QTextCursor c(doc.findBlockByNumber(item));
        c.movePosition(QTextCursor::EndOfBlock);
        edit.setTextCursor(c);
        edit.ensureCursorVisible();
        edit.viewport()->repaint();
        out.letter.push_back(timed([&] {
            QTest::keyClick(&edit, Qt::Key_X);
            edit.viewport()->repaint();
        }));
        out.enter.push_back(timed([&] {
            QTest::keyClick(&edit, Qt::Key_Return);
            edit.viewport()->repaint();
        }));
        // At the new item's start: Backspace takes it out of the list.
        out.backspace.push_back(timed([&] {
            QTest::keyClick(&edit, Qt::Key_Backspace);
            edit.viewport()->repaint();
        }));
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QTest::keyClick(&edit, Qt::Key_Backspace);
        // A screenful of markers right after the edit.
        QTextBlock b = doc.findBlockByNumber(std::max(0, item - 25));
        out.markers.push_back(timed([&] {
            qsizetype chars = 0;
            for (int i = 0; i < 50 && b.isValid(); ++i, b = b.next())
                chars += rtf::listMarker(b).size();
            if (chars == 0)
                std::printf("no markers\n");
        }));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int runs = 20, items = 20000;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, atoi(argv[++i]));
        else if (qstrcmp(argv[i], "--items") == 0 && i + 1 < argc)
            items = std::max(100, atoi(argv[++i]));
    }
    std::printf("bench_lists: %d items, medians of %d rounds (milliseconds)\n", items, runs);
    for (const int kind : {0, 1, 2, 3}) {
        const bool outline = kind > 0;
        TRichEdit edit;
        edit.resize(800, 600);
        auto doc = std::make_unique<TRichEditDocument>();
        QElapsedTimer t;
        t.start();
        if (!rtf::readRtf(longList(items, outline, kind == 2, kind == 3), *doc).ok())
            return 1;
        const double read = t.nsecsElapsed() / 1e6;
        edit.replaceDocument(std::move(doc));
        edit.show();
        if (!QTest::qWaitForWindowExposed(&edit))
            return 1;
        static const char *const names[] = {"one level", "outline, \"1.1.N.\"", "outline, \"1.1.N.\", third level going on over the second (\\levelnorestart)",
                                             "outline, every item of the first level with one below it, \"N.1.\""};
        std::printf("== %s (read %.1f ms)\n", names[kind], read);
        for (const auto &[name, item] : {std::pair{"near the start", 10}, std::pair{"near the end", items - 10}}) {
            Figures f;
            keysAt(edit, item, f, runs);
            std::printf("  %-15s letter %6.2f  Enter %6.2f  Backspace %6.2f  50 markers %6.3f\n", name,
                        median(f.letter), median(f.enter), median(f.backspace), median(f.markers));
        }
    }
    return 0;
}
