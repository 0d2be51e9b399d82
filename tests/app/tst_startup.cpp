#include "Unit1.h"
#include "Unit2.h"
#include "common/testmain.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// A private X server with a window manager, so the program runs as on a desktop.
class Desktop
{
public:
    ~Desktop()
    {
        for (QProcess *p : {&m_wm, &m_server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    static QString missingTool()
    {
        for (const char *tool : {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QString::fromLatin1(tool);
        return {};
    }

    bool start()
    {
        m_server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!m_server.waitForStarted(10000))
            return false;
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(10000))
            number += m_server.readAllStandardOutput();
        if (number.trimmed().isEmpty())
            return false;
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DISPLAY"), u':' + QString::fromLatin1(number.trimmed()));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_wm.setProcessEnvironment(m_env);
        m_wm.start(QStringLiteral("openbox"), {"--sm-disable"});
        if (!m_wm.waitForStarted(10000))
            return false;
        return QTest::qWaitFor([&] { return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); },
                               10000);
    }

    QProcessEnvironment environment() const { return m_env; }

    /// Runs an X tool to completion and returns its output.
    QString run(const QString &tool, const QStringList &args, int *exitCode = nullptr) const
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(tool, args);
        p.waitForFinished(30000);
        if (exitCode)
            *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    /// The outer frame of a top-level window, decoration included.
    QRect frameOf(const QString &window) const
    {
        const QString info = run("xwininfo", {"-id", window});
        const auto field = [&](const char *name) {
            const QRegularExpression re(QString::fromLatin1(name) + QStringLiteral(":\\s*(-?\\d+)"));
            return re.match(info).captured(1).toInt();
        };
        const QString extents = run("xprop", {"-id", window, "_NET_FRAME_EXTENTS"});
        const QRegularExpression re(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
        const auto m = re.match(extents);
        if (!m.hasMatch())
            return {};
        const int l = m.captured(1).toInt(), r = m.captured(2).toInt(), t = m.captured(3).toInt(),
                  b = m.captured(4).toInt();
        return QRect(field("Absolute upper-left X") - l, field("Absolute upper-left Y") - t,
                     field("Width") + l + r, field("Height") + t + b);
    }

private:
    QProcess m_server, m_wm;
    QProcessEnvironment m_env;
};

}

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void firstFormIsTheMainOneAndClosingItEndsTheRun();
    void programOnADesktop();
};

void TestStartup::firstFormIsTheMainOneAndClosingItEndsTheRun()
{
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    QCOMPARE(Application->MainForm(), Form1);

    bool mainShown = false, helpHidden = false, empty = false;
    QTimer::singleShot(0, [&] {
        mainShown = Form1->isVisible();
        helpHidden = Form2 && !Form2->isVisible();
        empty = Form1->RichEdit1->Text().isEmpty();
        Form1->RichEdit1->setText(QStringLiteral("несохранённый текст"));
        Form1->N20->trigger();
    });
    QTimer::singleShot(20000, [] { Application->exit(99); });
    QCOMPARE(Application->Run(), 0);
    QVERIFY(mainShown);
    QVERIFY(helpHidden);
    QVERIFY(empty);
    QVERIFY(!Form1->isVisible());
}

void TestStartup::programOnADesktop()
{
    if (const QString tool = Desktop::missingTool(); !tool.isEmpty())
        QSKIP(qPrintable(tool + " is not installed"));
    Desktop desktop;
    QVERIFY2(desktop.start(), "no X server with a window manager");

    QTemporaryDir dir;
    const QByteArray fifo = QDir(dir.path()).filePath(QStringLiteral("document.rtf")).toLocal8Bit();
    QCOMPARE(mkfifo(fifo.constData(), 0600), 0);

    QProcess program;
    program.setProcessEnvironment(desktop.environment());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(LISTRON_BIN_DIR "/listron"), {QString::fromLocal8Bit(fifo)});
    QVERIFY(program.waitForStarted(10000));

    int found = -1;
    const QString window =
        desktop.run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Листрон$"}, &found).split(u'\n').first();
    QCOMPARE(found, 0);
    QTRY_COMPARE_WITH_TIMEOUT(desktop.frameOf(window), QRect(194, 128, 508, 486), 10000);
    QCOMPARE(desktop.run("xprop", {"-id", window, "_NET_WM_NAME"}).trimmed(),
             QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"Листрон\""));

    int helpFound = -1;
    desktop.run("xdotool", {"search", "--onlyvisible", "--name", "^Помощь$"}, &helpFound);
    QVERIFY2(helpFound != 0, "the help window is visible at start");

    // Nobody holds the file open for reading: the program did not take its argument as a file.
    const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    const int openError = errno;
    if (fd >= 0)
        ::close(fd);
    QCOMPARE(fd, -1);
    QCOMPARE(openError, ENXIO);

    // "Информация" -> "Помощь" from the keyboard: Alt opens the menu bar at "Файл".
    desktop.run("xdotool", {"windowactivate", "--sync", window});
    desktop.run("xdotool", {"key", "alt"});
    desktop.run("xdotool", {"key", "Right", "Right", "Return", "Return"});
    int helpShown = -1;
    const QString help =
        desktop.run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Помощь$"}, &helpShown).split(u'\n').first();
    QCOMPARE(helpShown, 0);
    QTRY_COMPARE_WITH_TIMEOUT(desktop.frameOf(help), QRect(201, 227, 366, 252), 10000);
    QVERIFY(desktop.run("xprop", {"-id", help, "_NET_WM_STATE"}).contains("_NET_WM_STATE_MODAL"));
    desktop.run("xdotool", {"key", "Return"});
    QTRY_VERIFY_WITH_TIMEOUT(desktop.run("xwininfo", {"-id", help}).contains("IsUnMapped"), 10000);

    // "Информация" -> "Создатель": the message sits in the middle of the screen.
    desktop.run("xdotool", {"windowactivate", "--sync", window});
    desktop.run("xdotool", {"key", "alt"});
    desktop.run("xdotool", {"key", "Right", "Right", "Return", "Down", "Return"});
    int messageShown = -1;
    const QString message =
        desktop.run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Information$"}, &messageShown).split(u'\n').first();
    QCOMPARE(messageShown, 0);
    QTRY_VERIFY_WITH_TIMEOUT((desktop.frameOf(message).center() - QPoint(640, 512)).manhattanLength() <= 2, 10000);
    desktop.run("xdotool", {"key", "Escape"});
    QTRY_VERIFY_WITH_TIMEOUT(desktop.run("xwininfo", {"-id", message}).contains("IsUnMapped")
                                 || !desktop.run("xwininfo", {"-id", message}).contains("Map State"),
                             10000);

    desktop.run("xdotool", {"windowactivate", "--sync", window});
    desktop.run("xdotool", {"type", "--window", window, "unsaved"});
    desktop.run("xdotool", {"windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4"});
    QVERIFY2(program.waitForFinished(20000), "the program went on after its main window was closed");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

LISTRON_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
