// Responsiveness of the editor window on big documents: the real TForm1, a document loaded as
// Open loads it, keys sent to the editing area and the time until the area has painted.
//
//   bench_ui [--runs N] [--quick] [--no-lines] [--lines-only] [--mixed-only] [--table-only [ROWS]]
//            [FILE.rtf ...]
//
// Besides the files it measures generated documents: one with tables, lists and pictures among
// paragraphs (--mixed-only: that one alone), one table of 10,000 rows (--table-only: that one
// alone, of ROWS rows when given), one unbroken line of 128 KiB to 1 MiB and one paragraph of
// 1 MiB of words (--lines-only: those paragraphs alone).
// Every measurement is a child process of its own (its peak memory is its own); the figures
// printed are medians over the runs. Run it on the offscreen platform or on a display.

#include "Unit1.h"
#include "Unit2.h"
#include "platform/tapplication.h"
#include "platform/trichedit_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextTable>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace {

QElapsedTimer g_clock;

double ms()
{
    return g_clock.nsecsElapsed() / 1e6;
}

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

void report(const char *key, double value)
{
    std::printf("%s %.3f\n", key, value);
    std::fflush(stdout);
}

// Counts the paints of the editing area's viewport and lets a waiter return as soon as one has
// been painted (the backing store is flushed right after the paint event, on every platform).
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *viewport) : m_viewport(viewport) { viewport->installEventFilter(this); }
    int paints = 0;

    // Returns the time at which the next paint ended, or -1 when none came within timeoutMs.
    double waitForPaint(int timeoutMs = 120000)
    {
        const int before = paints;
        QElapsedTimer t;
        t.start();
        while (paints == before && t.elapsed() < timeoutMs) {
            QEventLoop loop;
            m_loop = &loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
            m_loop = nullptr;
        }
        return paints == before ? -1 : m_lastPaintEnd;
    }

    // Called after each paint.
    std::function<void()> afterPaint;

    // When the first paint that began after t ended, or -1 when none has yet.
    double firstPaintAfter(double t) const
    {
        for (size_t i = 0; i < m_paints.size(); ++i)
            if (m_paints[i].first >= t)
                return m_paints[i].second;
        return -1;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_viewport && event->type() == QEvent::Paint) {
            const double start = ms();
            m_viewport->removeEventFilter(this);
            QCoreApplication::sendEvent(m_viewport, event);
            m_viewport->installEventFilter(this);
            m_lastPaintEnd = ms();
            m_paints.emplace_back(start, m_lastPaintEnd);
            ++paints;
            if (afterPaint)
                afterPaint();
            if (m_loop)
                m_loop->quit();
            return true;
        }
        return false;
    }

private:
    QWidget *m_viewport;
    QEventLoop *m_loop = nullptr;
    double m_lastPaintEnd = 0;
    std::vector<std::pair<double, double>> m_paints; ///< when each paint began and ended
};

// The longest lateness of a 1 ms timer over durationMs: how long the event loop was kept from
// running.
double longestStall(int durationMs)
{
    double worst = 0, last = ms();
    const double end = last + durationMs;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double t = ms();
        worst = std::max(worst, t - last - 1);
        last = t;
        if (t >= end)
            loop.quit();
    });
    tick.start();
    loop.exec();
    return worst;
}

void idle(int durationMs)
{
    QEventLoop loop;
    QTimer::singleShot(durationMs, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Keys
{
    std::vector<double> times;
    double median() const
    {
        auto v = times;
        std::sort(v.begin(), v.end());
        return v.empty() ? -1 : v[v.size() / 2];
    }
    double worst() const { return times.empty() ? -1 : *std::max_element(times.begin(), times.end()); }
};

double keyToPaint(TRichEdit *edit, PaintWatch &watch, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const double t0 = ms();
    QTest::keyClick(edit, Qt::Key(key), mods);
    const double t1 = watch.waitForPaint(5000);
    return t1 < 0 ? 5000 : t1 - t0;
}

void placeCursor(TRichEdit *edit, PaintWatch &watch, int position)
{
    QTextCursor c(edit->document());
    c.setPosition(position);
    edit->setTextCursor(c);
    edit->ensureCursorVisible();
    watch.waitForPaint(5000);
    idle(20);
}

Keys typeKeys(TRichEdit *edit, PaintWatch &watch, int count, int gapMs)
{
    Keys k;
    for (int i = 0; i < count; ++i) {
        k.times.push_back(keyToPaint(edit, watch, Qt::Key_X));
        if (gapMs)
            idle(gapMs);
    }
    return k;
}

// Notes when the edit has handled a key press (the time after its handling).
class KeyTime : public QObject
{
public:
    KeyTime(QWidget *edit, double &handled) : m_handled(handled) { edit->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || m_inside)
            return false;
        m_inside = true;
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        watched->installEventFilter(this);
        m_inside = false;
        m_handled = ms();
        return true;
    }

private:
    double &m_handled;
    bool m_inside = false;
};

int middlePosition(QTextDocument *doc)
{
    return doc->findBlockByNumber(doc->blockCount() / 2).position();
}

// One measurement in this process: scenario "full" (everything after the layout has settled),
// "early-keys" (typing at the start right after the document is in place), "early-end" (Ctrl+End
// right after that) or "first-key" (a key typed as the document's beginning is painted).
int child(int argc, char **argv, const QString &scenario, const QString &file, int keys, int settleMs)
{
    g_clock.start();
    QApplication::setCursorFlashTime(0);
    TApplication application(argc, argv);
    QApplication::setCursorFlashTime(0);
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    TRichEdit *edit = Form1->RichEdit1;
    PaintWatch watch(edit->viewport());
    Form1->show();
    const double firstPaint = watch.waitForPaint();
    report("startup_ms", firstPaint);
    idle(50);
    edit->setFocus();

    // A long document's beginning is painted while the rest is read, before LoadFromFile()
    // returns (load_ms); ready_ms is when the whole document is in place and painted, from when
    // on keys are handled.
    const double t0 = ms();
    // A key typed as soon as the text shows waits in the queue until the document is in place.
    double keyPosted = -1, keyHandled = -1;
    std::optional<KeyTime> keyTime;
    if (scenario == QLatin1String("first-key")) {
        keyTime.emplace(edit, keyHandled);
        watch.afterPaint = [&] {
            if (keyPosted >= 0)
                return;
            keyPosted = ms();
            QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
            QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        };
    }
    edit->Lines().LoadFromFile(file);
    const double loaded = watch.waitForPaint();
    const double first = watch.firstPaintAfter(t0);
    report("load_ms", first - t0);
    report("ready_ms", loaded - t0);
    QTextDocument *doc = edit->document();
    report("own_layout", qobject_cast<LazyTextLayout *>(doc->documentLayout()) != nullptr);

    if (scenario == QLatin1String("first-key")) {
        QElapsedTimer bound;
        bound.start();
        while ((keyHandled < 0 || watch.firstPaintAfter(keyHandled) < 0) && bound.elapsed() < 10000)
            watch.waitForPaint(1000);
        report("key_at_first_paint_ms", keyHandled < 0 ? -1 : watch.firstPaintAfter(keyHandled) - keyPosted);
        return 0;
    }
    if (scenario == QLatin1String("early-end")) {
        report("ctrl_end_early_ms", keyToPaint(edit, watch, Qt::Key_End, Qt::ControlModifier));
        return 0;
    }
    if (scenario == QLatin1String("line")) {
        placeCursor(edit, watch, doc->characterCount() - 1);
        const Keys k = typeKeys(edit, watch, keys, 2);
        report("key_end_median_ms", k.median());
        report("key_end_worst_ms", k.worst());
        placeCursor(edit, watch, 0);
        const Keys start = typeKeys(edit, watch, keys, 2);
        report("key_start_median_ms", start.median());
        report("key_start_worst_ms", start.worst());
        return 0;
    }
    if (scenario == QLatin1String("table")) {
        report("stall_ms", longestStall(settleMs));
        // Keys in a cell of the first, the middle and the last row, then Enter, Backspace and
        // undo in the middle one.
        QTextTable *table = nullptr;
        for (QTextFrame *f : doc->rootFrame()->childFrames())
            if ((table = qobject_cast<QTextTable *>(f)))
                break;
        if (!table)
            return 3;
        const int rows = table->rows();
        const std::pair<const char *, int> places[] = {{"start", 0}, {"middle", rows / 2}, {"end", rows - 1}};
        for (const auto &[name, row] : places) {
            placeCursor(edit, watch, table->cellAt(row, 1).lastCursorPosition().position());
            const Keys k = typeKeys(edit, watch, keys, 2);
            report(qPrintable(QStringLiteral("key_%1_median_ms").arg(QLatin1String(name))), k.median());
            report(qPrintable(QStringLiteral("key_%1_worst_ms").arg(QLatin1String(name))), k.worst());
        }
        placeCursor(edit, watch, table->cellAt(rows / 2, 2).lastCursorPosition().position());
        Keys enter, back, undo;
        for (int i = 0; i < std::min(keys, 20); ++i) {
            enter.times.push_back(keyToPaint(edit, watch, Qt::Key_Return));
            idle(2);
            back.times.push_back(keyToPaint(edit, watch, Qt::Key_Backspace));
            idle(2);
            keyToPaint(edit, watch, Qt::Key_Y);
            idle(2);
            undo.times.push_back(keyToPaint(edit, watch, Qt::Key_Z, Qt::ControlModifier));
            idle(2);
        }
        report("enter_middle_median_ms", enter.median());
        report("enter_middle_worst_ms", enter.worst());
        report("backspace_middle_median_ms", back.median());
        report("backspace_middle_worst_ms", back.worst());
        report("undo_middle_median_ms", undo.median());
        report("undo_middle_worst_ms", undo.worst());
        report("mem_after_mib", statusKiB("VmHWM:") / 1024.0);
        return 0;
    }
    if (scenario == QLatin1String("early-keys")) {
        const Keys k = typeKeys(edit, watch, 30, 30);
        report("key_early_median_ms", k.median());
        report("key_early_worst_ms", k.worst());
        return 0;
    }

    report("stall_ms", longestStall(settleMs));
    // The accessibility bridge connects to its bus while the loop runs.
    report("a11y_active", QAccessible::isActive());
    report("mem_open_mib", statusKiB("VmHWM:") / 1024.0);

    const std::pair<const char *, int> places[] = {
        {"start", 0}, {"middle", middlePosition(doc)}, {"end", doc->characterCount() - 1}};
    for (const auto &[name, position] : places) {
        // The end moves with every key typed before it.
        placeCursor(edit, watch, position == places[2].second ? doc->characterCount() - 1 : position);
        const Keys k = typeKeys(edit, watch, keys, 2);
        report(qPrintable(QStringLiteral("key_%1_median_ms").arg(QLatin1String(name))), k.median());
        report(qPrintable(QStringLiteral("key_%1_worst_ms").arg(QLatin1String(name))), k.worst());
    }
    placeCursor(edit, watch, 0);
    Keys undo;
    for (int i = 0; i < std::min(keys, 20); ++i) {
        keyToPaint(edit, watch, Qt::Key_Y);
        idle(2);
        undo.times.push_back(keyToPaint(edit, watch, Qt::Key_Z, Qt::ControlModifier));
        idle(2);
    }
    report("undo_start_median_ms", undo.median());
    placeCursor(edit, watch, 0);
    report("ctrl_end_ms", keyToPaint(edit, watch, Qt::Key_End, Qt::ControlModifier));
    idle(20);
    report("select_all_ms", keyToPaint(edit, watch, Qt::Key_A, Qt::ControlModifier));
    idle(20);
    QTemporaryDir dir;
    const double s0 = ms();
    edit->Lines().SaveToFile(dir.filePath(QStringLiteral("saved.rtf")));
    report("save_ms", ms() - s0);
    report("mem_after_mib", statusKiB("VmHWM:") / 1024.0);
    return 0;
}

void writeLongLine(const QString &path, int bytes, bool words = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 ");
    if (words) {
        static const char *vocabulary[] = {"editor", "of", "the", "paragraph", "at", "area", "wraps", "report",
                                           "table", "list", "a", "word", "line", "typing", "anywhere"};
        QByteArray text;
        for (int i = 0; text.size() < bytes; ++i)
            text += QByteArray(vocabulary[(i * 7 + i / 15) % 15]) + ' ';
        f.write(text.left(bytes));
    } else {
        f.write(QByteArray(bytes, 'a'));
    }
    f.write("\\par}");
}

// A document of about bytes of RTF with what only some documents hold: a table every 20
// paragraphs, a bulleted list every 15 and a picture every 50, between formatted paragraphs.
void writeMixed(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QByteArray pict = "{\\pict\\pngblip\\picw48\\pich32 " + png.toHex() + "}";
    static const char *words[] = {"Листрон", "editor", "строка", "of", "the", "paragraph", "переносится",
                                  "at", "ширине", "area", "и", "wraps", "report", "table", "list"};
    f.write("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Times New Roman;}}"
            "{\\colortbl;\\red200\\green0\\blue0;\\red0\\green90\\blue0;}\n");
    for (int n = 0; f.size() < bytes; ++n) {
        QByteArray par = "\\pard\\plain\\f" + QByteArray::number(n % 2) + "\\fs" + QByteArray::number(18 + n % 4 * 2) + " ";
        for (int w = 0; w < 40 + n % 30; ++w) {
            if (w % 9 == 3)
                par += "{\\b\\cf1 ";
            for (const QChar c : QString::fromUtf8(words[(w * 7 + n) % 15]))
                par += c.unicode() < 128 ? QByteArray(1, char(c.unicode())) : "\\u" + QByteArray::number(c.unicode()) + "?";
            if (w % 9 == 3)
                par += "}";
            par += ' ';
        }
        f.write(par + "\\par\n");
        if (n % 15 == 7)
            for (int i = 0; i < 3; ++i)
                f.write("{\\pard\\fi-360\\li720{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}item " +
                        QByteArray::number(i) + " of the list\\par}\n");
        if (n % 20 == 11) {
            for (int row = 0; row < 3; ++row) {
                f.write("\\trowd\\cellx2000\\cellx4000\\cellx6000\\cellx8000\n");
                for (int col = 0; col < 4; ++col)
                    f.write("\\pard\\intbl cell " + QByteArray::number(row) + "." + QByteArray::number(col) + "\\cell ");
                f.write("\\row\n");
            }
            f.write("\\pard\n");
        }
        if (n % 50 == 25)
            f.write("\\pard " + pict + "\\par\n");
    }
    f.write("}");
}

// One table of rows rows and four columns, as Word writes one: cells of one to three lines, a
// cell merged across two columns every 7 rows, one merged across two
// rows every 11 and shading every 5.
void writeTable(const QString &path, int rows)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    static const char *words[] = {"editor", "of", "the", "paragraph", "at", "area", "wraps", "report",
                                  "table", "list", "a", "word", "line", "typing", "anywhere"};
    f.write("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red220\\green230\\blue240;}\\f0\\fs20\n");
    for (int r = 0; r < rows; ++r) {
        const bool merged = r % 7 == 3;
        QByteArray row = "\\trowd\\trgaph108";
        for (int c = 1; c <= 4; ++c) {
            if (merged && c == 2)
                continue;
            row += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10";
            if (r % 5 == 1 && c == 1)
                row += "\\clcbpat1";
            if (c == 4 && r % 11 == 5)
                row += "\\clvmgf";
            if (c == 4 && r % 11 == 6)
                row += "\\clvmrg";
            row += "\\cellx" + QByteArray::number(c * 2200);
        }
        for (int c = 0; c < (merged ? 3 : 4); ++c) {
            row += "\\pard\\intbl ";
            const int count = 1 + (r * 3 + c * 5) % 17;
            for (int w = 0; w < count; ++w)
                row += QByteArray(words[(r + w * 7 + c) % 15]) + ' ';
            row += QByteArray::number(r) + "\\cell ";
        }
        f.write(row + "\\row\n");
    }
    f.write("\\pard\\par}");
}

struct Sample
{
    std::map<std::string, std::vector<double>> values;
};

bool runChild(const QString &self, const QString &scenario, const QString &file, int keys, int settleMs, Sample &sample)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(self, {QStringLiteral("--child"), scenario, file, QString::number(keys), QString::number(settleMs)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished();
        std::printf("  %s on %s: failed or took over 10 minutes\n", qPrintable(scenario), qPrintable(file));
        return false;
    }
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> kv = line.split(' ');
        if (kv.size() == 2)
            sample.values[kv[0].toStdString()].push_back(kv[1].toDouble());
    }
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void printSample(const Sample &s)
{
    static const char *order[] = {"own_layout", "a11y_active", "startup_ms", "load_ms", "ready_ms", "stall_ms", "key_early_median_ms",
                                  "key_early_worst_ms", "key_start_median_ms", "key_start_worst_ms",
                                  "key_middle_median_ms", "key_middle_worst_ms", "key_end_median_ms",
                                  "key_end_worst_ms", "enter_middle_median_ms", "enter_middle_worst_ms",
                                  "backspace_middle_median_ms", "backspace_middle_worst_ms",
                                  "undo_middle_median_ms", "undo_middle_worst_ms", "undo_start_median_ms", "key_at_first_paint_ms", "ctrl_end_early_ms",
                                  "ctrl_end_ms", "select_all_ms", "save_ms", "mem_open_mib",
                                  "mem_after_mib"};
    for (const char *key : order) {
        const auto it = s.values.find(key);
        if (it == s.values.end())
            continue;
        const auto [lo, hi] = std::minmax_element(it->second.begin(), it->second.end());
        std::printf("  %-22s %10.1f   (%.1f .. %.1f, %zu runs)\n", key, median(it->second), *lo, *hi,
                    it->second.size());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0) {
        if (argc != 6)
            return 2;
        return child(1, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                     atoi(argv[4]), atoi(argv[5]));
    }

    int runs = 3;
    bool quick = false;
    bool lines = true;
    bool linesOnly = false;
    bool mixedOnly = false;
    bool tableOnly = false;
    int tableRows = 10000;
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, atoi(argv[++i]));
        else if (qstrcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (qstrcmp(argv[i], "--no-lines") == 0)
            lines = false;
        else if (qstrcmp(argv[i], "--lines-only") == 0)
            linesOnly = true;
        else if (qstrcmp(argv[i], "--mixed-only") == 0)
            mixedOnly = true;
        else if (qstrcmp(argv[i], "--table-only") == 0) {
            tableOnly = true;
            if (i + 1 < argc && atoi(argv[i + 1]) > 0)
                tableRows = atoi(argv[++i]);
        }
        else
            files << QString::fromLocal8Bit(argv[i]);
    }
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    QTemporaryDir dir;
    std::printf("bench_ui on %s, medians of %d runs (milliseconds, MiB)\n",
                qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default"))), runs);

    if (linesOnly || mixedOnly || tableOnly)
        files.clear();
    for (const QString &file : files) {
        std::printf("== %s (%.1f MB)\n", qPrintable(QFileInfo(file).fileName()), QFileInfo(file).size() / 1e6);
        Sample s;
        for (int r = 0; r < runs; ++r)
            for (const char *scenario : {"full", "early-keys", "early-end", "first-key"})
                runChild(self, QLatin1String(scenario), file, quick ? 20 : 100, 4000, s);
        printSample(s);
    }
    if (lines && !linesOnly && !mixedOnly) {
        const QString file = dir.filePath(QStringLiteral("table.rtf"));
        writeTable(file, quick ? std::min(tableRows, 2000) : tableRows);
        std::printf("== generated: one table of %d rows (%.1f MB)\n", quick ? std::min(tableRows, 2000) : tableRows,
                    QFileInfo(file).size() / 1e6);
        Sample s;
        for (int r = 0; r < runs; ++r)
            if (!runChild(self, QStringLiteral("table"), file, quick ? 10 : 30, 3000, s))
                break;
        printSample(s);
    }
    if (lines && !linesOnly && !tableOnly) {
        const QString file = dir.filePath(QStringLiteral("mixed10m.rtf"));
        writeMixed(file, quick ? 2'000'000 : 10'000'000);
        std::printf("== generated: tables, lists and pictures among paragraphs (%.1f MB)\n", QFileInfo(file).size() / 1e6);
        Sample s;
        for (int r = 0; r < runs; ++r)
            for (const char *scenario : {"full", "early-keys", "early-end", "first-key"})
                runChild(self, QLatin1String(scenario), file, quick ? 20 : 100, 4000, s);
        printSample(s);
    }
    for (int kib : {128, 512, 1024}) {
        if (!lines || mixedOnly || tableOnly || (quick && kib > 128))
            break;
        const QString file = dir.filePath(QStringLiteral("line%1k.rtf").arg(kib));
        writeLongLine(file, kib * 1024);
        std::printf("== one unbroken line of %d KiB\n", kib);
        Sample s;
        for (int r = 0; r < runs; ++r)
            if (!runChild(self, QStringLiteral("line"), file, 5, 0, s))
                break;
        printSample(s);
    }
    if (lines && !mixedOnly && !tableOnly) {
        const QString file = dir.filePath(QStringLiteral("words1m.rtf"));
        writeLongLine(file, 1024 * 1024, true);
        std::printf("== one paragraph of 1 MiB of words\n");
        Sample s;
        for (int r = 0; r < runs; ++r)
            if (!runChild(self, QStringLiteral("line"), file, 5, 0, s))
                break;
        printSample(s);
    }
    return 0;
}
