#include "common/desktop.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace testing {

namespace {

// xdotool matches names as regular expressions, anywhere in the title. Escaping and anchoring make
// it the whole name, so a longer title that contains it does not match.
QString namePattern(const QString &name)
{
    return u'^' + QRegularExpression::escape(name) + u'$';
}

// Asks politely, then kills after 5 s. A process that is not running is left alone, so stop() may
// be called again after a failed start.
void end(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

} // namespace

Desktop::~Desktop()
{
    stop();
}

void Desktop::stop()
{
    // The window manager goes first because it is a client of the server and would otherwise lose
    // its connection.
    end(m_wm);
    end(m_server);
}

QString Desktop::missingTool()
{
    for (const char *tool : {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool);
    return {};
}

QString Desktop::start()
{
    // No new attempt after three minutes: with the longest attempt after that, a test that needs
    // the desktop still fails with this message well within its time under ctest.
    QString problems;
    const QDeadlineTimer attempts(180000);
    for (int attempt = 0; attempt < 5 && (attempt == 0 || !attempts.hasExpired()); ++attempt) {
        const QString problem = startOnce();
        if (problem.isEmpty())
            return {};
        problems += QStringLiteral("\n  attempt %1: %2").arg(attempt + 1).arg(problem);
        stop();
    }
    return QStringLiteral("no X server with a window manager:") + problems;
}

QString Desktop::startOnce()
{
    // The server repeats no key (-r). Its repeat starts when a key has been down longer than its
    // delay by the server's own clock, and a server that a loaded machine leaves without the
    // processor between xdotool's press and release of a key finds it held that long: it then
    // adds presses of its own (a second Return in a menu chooses its first item; more presses
    // of Right go past the menu asked for). The tests press keys and never hold one.
    m_server.start(QStringLiteral("Xvfb"),
                   {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset", "-r"});
    if (!m_server.waitForStarted(10000))
        return QStringLiteral("Xvfb did not start: ") + m_server.errorString();
    QByteArray number;
    const QDeadlineTimer deadline(20000);
    while (!number.contains('\n') && m_server.state() == QProcess::Running && !deadline.hasExpired()) {
        m_server.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        number += m_server.readAllStandardOutput();
    }
    if (!number.contains('\n'))
        return QStringLiteral("Xvfb told no display number: ")
               + QString::fromLocal8Bit(m_server.readAllStandardError()).trimmed();
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("DISPLAY"), u':' + QString::fromLatin1(number.trimmed()));
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // xdotool turns window names into the locale's encoding before it matches them.
    m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // The server does not reset when its last client leaves (-noreset): a reset would drop a
    // client that is still connecting, as openbox is just after the check below.
    // A display that already has a window manager is not this server's alone (another desktop's
    // clients reach it): openbox would only say so and end, and the tests would share its windows.
    if (const ToolRun before = run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}); before.output.contains("window id"))
        return QStringLiteral("display %1 has a window manager before openbox started").arg(m_env.value(QStringLiteral("DISPLAY")));
    m_wm.setProcessEnvironment(m_env);
    // openbox tells why it ends on its standard output, not on its error output.
    m_wm.setProcessChannelMode(QProcess::MergedChannels);
    m_wm.start(QStringLiteral("openbox"), {"--sm-disable"});
    if (!m_wm.waitForStarted(10000))
        return QStringLiteral("openbox did not start: ") + m_wm.errorString();
    const bool managed = QTest::qWaitFor(
        [&] { return m_wm.state() != QProcess::Running || run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).output.contains("window id"); },
        20000);
    if (m_wm.state() != QProcess::Running)
        return QStringLiteral("openbox ended (%1 %2): ")
                   .arg(m_wm.exitStatus() == QProcess::NormalExit ? QStringLiteral("exit code") : QStringLiteral("crashed, code"))
                   .arg(m_wm.exitCode())
               + QString::fromLocal8Bit(m_wm.readAll()).trimmed();
    if (!managed)
        return QStringLiteral("openbox did not take the screen within 20 s");
    // openbox announces itself before its event loop runs, and only that loop decorates, places
    // and activates windows: it is ready once it has answered a request.
    return answered(60000);
}

QString Desktop::answered(int timeoutMs) const
{
    // The request changes the number of desktops and back. openbox handles what the server sends
    // it in order, so once it has answered, it has also handled everything that came before, such
    // as a window that went away and the focus it gives to another.
    // openbox 3.6 reads every event waiting for it into a queue of its own while it takes the
    // windows already on the screen, its last step before its event loop, and the loop then
    // sleeps until the X server sends it something more: a request that came before that step
    // waits there, unanswered, for the next event. Each look that finds the request unanswered
    // therefore asks again; asking for the number it already has changes nothing, and the
    // requests arrive in the order they are sent.
    const auto desktops = [&] { return run("xdotool", {"get_num_desktops"}).output.trimmed().toInt(); };
    int count = 0;
    if (!QTest::qWaitFor([&] { return (count = desktops()) > 0; }, timeoutMs))
        return QStringLiteral("openbox told no number of desktops within %1 s").arg(timeoutMs / 1000);
    for (const int wanted : {count + 1, count}) {
        int seen = count;
        QString asking;
        const bool done = QTest::qWaitFor(
            [&] {
                const ToolRun ask = run("xdotool", {"set_num_desktops", QString::number(wanted)});
                asking = ask.problem;
                return ask.ok && (seen = desktops()) == wanted;
            },
            timeoutMs);
        if (!done)
            return QStringLiteral("openbox did not answer a request for %1 desktops within %2 s (it told %3%4)")
                .arg(wanted)
                .arg(timeoutMs / 1000)
                .arg(seen)
                .arg(asking.isEmpty() ? QString() : QStringLiteral("; ") + asking);
    }
    return {};
}

QString Desktop::activate(const QString &window) const
{
    // xdotool's --sync waits for openbox to name the window active, which it may already do while
    // it has still to handle a window that went away just before: a dialog that took the focus
    // and closed before openbox got to naming it leaves the old name standing, with the keyboard
    // focus on no window of the program until openbox gives it back. Keys typed meanwhile reach
    // the program out of its menu or not at all. So openbox first handles all that came before,
    // and the keys wait for the focus itself, not for the name.
    if (QString problem = answered(20000); !problem.isEmpty())
        return problem;
    if (const ToolRun r = run("xdotool", {"windowactivate", "--sync", window}); !r.ok)
        return r.problem;
    if (QString problem = answered(20000); !problem.isEmpty())
        return problem;
    QString focused;
    if (!QTest::qWaitFor([&] { return (focused = run("xdotool", {"getwindowfocus", "-f"}).output.trimmed()) == window; }, 20000))
        return QStringLiteral("window %1 did not get the keyboard focus within 20 s (%2 has it)").arg(window, focused);
    return {};
}

ToolRun Desktop::run(const QString &tool, const QStringList &args, int timeoutMs) const
{
    ToolRun r;
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("-id") && args[i + 1].trimmed().isEmpty()) {
            r.problem = tool + QStringLiteral(" was asked about no window");
            return r;
        }
    }
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(tool, args);
    if (!p.waitForStarted(10000)) {
        r.problem = tool + QStringLiteral(" did not start: ") + p.errorString();
        return r;
    }
    // On a timeout the result keeps its defaults: no output, exit code -1 and ok false.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.problem = QStringLiteral("%1 %2 still ran after %3 s").arg(tool, args.join(u' ')).arg(timeoutMs / 1000);
        return r;
    }
    // Output is kept even when the exit code is not 0, so callers that need a successful run have
    // to look at ok.
    r.output = QString::fromUtf8(p.readAllStandardOutput());
    if (p.exitStatus() != QProcess::NormalExit) {
        r.problem = tool + QStringLiteral(" crashed");
        return r;
    }
    r.exitCode = p.exitCode();
    r.ok = r.exitCode == 0;
    if (!r.ok)
        r.problem = QStringLiteral("%1 %2 exited with %3: %4")
                        .arg(tool, args.join(u' '))
                        .arg(r.exitCode)
                        .arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
    return r;
}

bool Desktop::hasWindow(const QString &name) const
{
    // xdotool search exits with a failure when nothing matches, so ok doubles as the answer.
    return run("xdotool", {"search", "--onlyvisible", "--name", namePattern(name)}).ok;
}

QString Desktop::waitForWindow(const QString &name, int timeoutMs) const
{
    QString id;
    const bool came = QTest::qWaitFor(
        [&] {
            const ToolRun r = run("xdotool", {"search", "--onlyvisible", "--name", namePattern(name)});
            // Several matches come one id per line; the first is taken.
            id = r.ok ? r.output.section(u'\n', 0, 0).trimmed() : QString();
            return !id.isEmpty();
        },
        timeoutMs);
    return came ? id : QString();
}

QRect Desktop::frameOf(const QString &window) const
{
    const ToolRun info = run("xwininfo", {"-id", window});
    const ToolRun extents = run("xprop", {"-id", window, "_NET_FRAME_EXTENTS"});
    if (!info.ok || !extents.ok)
        return {};
    const QRegularExpression re(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
    const auto m = re.match(extents.output);
    if (!m.hasMatch())
        return {};
    bool all = true;
    // A missing line yields 0 and clears all, which discards the frame at the end. Matching is
    // case-sensitive, so "Width" does not pick up the "Border width" line.
    const auto field = [&](const char *name) {
        const auto f = QRegularExpression(QString::fromLatin1(name) + QStringLiteral(":\\s*(-?\\d+)")).match(info.output);
        all = all && f.hasMatch();
        return f.captured(1).toInt();
    };
    // The property lists left, right, top, bottom. A 500x460 window at 200,150 with extents 1, 1,
    // 20, 5 has the frame 199,130 502x485.
    const int l = m.captured(1).toInt(), r = m.captured(2).toInt(), t = m.captured(3).toInt(), b = m.captured(4).toInt();
    const QRect frame(field("Absolute upper-left X") - l, field("Absolute upper-left Y") - t, field("Width") + l + r,
                      field("Height") + t + b);
    return all ? frame : QRect();
}

bool Desktop::isMapped(const QString &window) const
{
    const ToolRun info = run("xwininfo", {"-id", window});
    // A window that no longer exists makes xwininfo fail and so counts as not mapped.
    return info.ok && info.output.contains("IsViewable");
}

} // namespace testing

namespace testing {

QString Desktop::describe()
{
    QString d = m_wm.state() == QProcess::Running
                    ? QStringLiteral("openbox runs")
                    : QStringLiteral("openbox ended (%1): %2").arg(m_wm.exitCode()).arg(QString::fromLocal8Bit(m_wm.readAll()));
    // The named windows with their map state first: a failure message is cut after about a
    // thousand characters, and the whole tree comes after them.
    d += QStringLiteral("\nnamed windows:\n");
    const QStringList ids = run("xdotool", {"search", "--name", "."}).output.split(u'\n', Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        const QString info = run("xwininfo", {"-id", id}).output;
        const auto state = QRegularExpression(QStringLiteral("Map State: (\\w+)")).match(info).captured(1);
        const auto name = QRegularExpression(QStringLiteral("xwininfo: Window id: \\S+ (.*)")).match(info).captured(1);
        d += QStringLiteral("%1 %2 %3\n").arg(id, name, state);
    }
    const ToolRun tree = run("xwininfo", {"-root", "-children"});
    d += QStringLiteral("windows:\n") + (tree.ok ? tree.output : tree.problem);
    return d;
}

} // namespace testing
