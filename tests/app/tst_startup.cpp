#include "Unit1.h"
#include "Unit2.h"
#include "common/desktop.h"
#include "common/testmain.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testing::Desktop;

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
    const QString problem = desktop.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const auto xdotool = [&](const QStringList &args) {
        const testing::ToolRun r = desktop.run("xdotool", args);
        if (!r.ok)
            qWarning("%s", qPrintable(r.problem));
        return r.ok;
    };

    QTemporaryDir dir;
    const QByteArray fifo = QDir(dir.path()).filePath(QStringLiteral("document.rtf")).toLocal8Bit();
    QCOMPARE(mkfifo(fifo.constData(), 0600), 0);

    QProcess program;
    program.setProcessEnvironment(desktop.environment());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(LISTRON_BIN_DIR "/listron"), {QString::fromLocal8Bit(fifo)});
    QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
    const auto stopProgram = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    });

    // The first window also waits for the window manager to be ready to decorate windows, which
    // on a loaded machine takes longer than anything after it.
    const QString window = desktop.waitForWindow(QStringLiteral("Листрон"), 60000);
    QVERIFY2(!window.isEmpty(),
             qPrintable(QStringLiteral("the editor window did not come up within 60 s; the program %1; %2")
                            .arg(program.state() == QProcess::Running ? QStringLiteral("runs")
                                                                      : QStringLiteral("ended with %1").arg(program.exitCode()),
                                 desktop.describe())));
    // Keys go to the editor window only once it has the focus, with openbox done with the window
    // that went away before.
    QString activation;
    const auto activate = [&] { return (activation = desktop.activate(window)).isEmpty(); };

    QTRY_COMPARE_WITH_TIMEOUT(desktop.frameOf(window), QRect(194, 128, 508, 486), 10000);
    QCOMPARE(desktop.run("xprop", {"-id", window, "_NET_WM_NAME"}).output.trimmed(),
             QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"Листрон\""));
    QVERIFY2(!desktop.hasWindow(QStringLiteral("Помощь")), "the help window is visible at start");

    // Nobody holds the file open for reading: the program did not take its argument as a file.
    const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    const int openError = errno;
    if (fd >= 0)
        ::close(fd);
    QCOMPARE(fd, -1);
    QCOMPARE(openError, ENXIO);

    // "Информация" -> "Помощь" from the keyboard: Alt opens the menu bar at "Файл".
    QVERIFY2(activate(), qPrintable(activation));
    QVERIFY(xdotool({"key", "alt"}));
    QVERIFY(xdotool({"key", "Right", "Right", "Return", "Return"}));
    const QString help = desktop.waitForWindow(QStringLiteral("Помощь"));
    QVERIFY2(!help.isEmpty(), qPrintable("the help window did not come up within 20 s; " + desktop.describe()));
    QTRY_COMPARE_WITH_TIMEOUT(desktop.frameOf(help), QRect(201, 227, 366, 252), 10000);
    QVERIFY(desktop.run("xprop", {"-id", help, "_NET_WM_STATE"}).output.contains("_NET_WM_STATE_MODAL"));
    QVERIFY(xdotool({"key", "Return"}));
    QTRY_VERIFY2_WITH_TIMEOUT(!desktop.isMapped(help), "the help window stayed after Enter", 10000);

    // "Информация" -> "Создатель": the message sits in the middle of the screen, however late
    // the window manager tells the size of its frame.
    QVERIFY2(activate(), qPrintable(activation));
    QVERIFY(xdotool({"key", "alt"}));
    QVERIFY(xdotool({"key", "Right", "Right", "Return", "Down", "Return"}));
    const QString message = desktop.waitForWindow(QStringLiteral("Information"));
    QVERIFY2(!message.isEmpty(), qPrintable("the creator message did not come up within 20 s; " + desktop.describe()));
    QRect frame;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (frame = desktop.frameOf(message)).isValid() && (frame.center() - QPoint(640, 512)).manhattanLength() <= 2,
        qPrintable(QStringLiteral("the message's frame %1,%2 %3x%4 is not in the middle of the 1280x1024 screen")
                       .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())),
        10000);
    QVERIFY(xdotool({"key", "Escape"}));
    QTRY_VERIFY2_WITH_TIMEOUT(!desktop.isMapped(message), "the message stayed after Esc", 10000);

    QVERIFY2(activate(), qPrintable(activation));
    QVERIFY(xdotool({"type", "--window", window, "unsaved"}));
    QVERIFY2(activate(), qPrintable(activation));
    QVERIFY(xdotool({"key", "--clearmodifiers", "alt+F4"}));
    QVERIFY2(program.waitForFinished(20000), "the program went on after its main window was closed");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

LISTRON_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
