/*
 * Checks how a missing display is reported, first by calling ::missingDisplay() in this process
 * and then by starting the built program as a child and comparing its exit code and output. The
 * displays that have to be dead or alive are made here: initTestCase() takes two X display numbers
 * that stay taken for the whole run, while a row that needs a TCP or Wayland listener opens its
 * own. The numbers are known only at run time, so the tables hold markers that the test bodies
 * replace in the environment and in the expected message alike. The in-process test alters this
 * process's environment, which cleanup() puts back after each row.
 */
#include "common/testrun.h"
#include "platform/display.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <cstddef>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A listening socket, closed (and its file left behind, as a crashed server leaves it) on request.
class Listener
{
public:
    ~Listener() { close(); }

    bool listenLocal(const QByteArray &path) { return bindLocal(path, false) && listen(); }

    bool listen() { return ::listen(m_fd, 4) == 0; }

    /// abstract: in Linux's abstract namespace rather than in the file system.
    bool bindLocal(const QByteArray &path, bool abstract)
    {
        // The zero fill matters twice: it terminates a file system path, and in the abstract case
        // it leaves byte 0 of sun_path as the zero that marks an abstract name.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        // At least one byte stays free for the terminating zero: with Linux's 108-byte sun_path a
        // file path may have 107 bytes and an abstract name 106. This returns before a socket
        // exists, so m_fd is untouched.
        if (size_t(path.size()) + offset >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
        // An abstract name ends where the address length says, not at a zero byte, so trailing
        // zeros would become part of the name and clients would not find it. For
        // "/tmp/.X11-unix/X4207" the length is 2 + 1 + 20 = 23.
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(path.size()));
        // m_fd is overwritten here and stays set when bind() fails, so call close() before binding
        // the same Listener again.
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        return m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), abstract ? length : sizeof address) == 0;
    }

    /// The port it listens on at 127.0.0.1, or 0.
    int listenTcp()
    {
        // sin_port stays 0, which lets the kernel pick a free port; getsockname() below reads back
        // which one it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_fd, 4) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return 0;
        return ntohs(address.sin_port);
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Forgetting the descriptor lets the destructor run after an explicit close() without
        // closing a number that may by then belong to something else.
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// Stand for X display names found at run time: one that nobody serves and one that this test serves.
const QByteArray FreeX = "<free>";
const QByteArray ServedX = "<served>";

// Takes an X display number in Linux's abstract namespace, where X servers listen (besides
// /tmp/.X11-unix), so that no other process can serve it while the test runs, not even this test
// run elsewhere at the same time. Bound without listening, a connection to it is refused.
QByteArray reserveXDisplay(Listener &listener, bool listening)
{
    for (int number = 4207; number < 4307; ++number) {
        const QByteArray socket = "/tmp/.X11-unix/X" + QByteArray::number(number);
        // A number is passed over when a socket file for it exists or when its abstract name is
        // already bound. Without listening the name is merely held, which is what makes
        // connections to it fail.
        if (!QFile::exists(QString::fromLatin1(socket)) && listener.bindLocal(socket, true)
            && (!listening || listener.listen()))
            return ':' + QByteArray::number(number);
        listener.close();
    }
    // An empty result means that none of the 100 numbers could be taken; initTestCase() turns it
    // into a failure.
    return {};
}

using Environment = QList<std::pair<QByteArray, QByteArray>>;

} // namespace

class TestNoDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void missingDisplay_data();
    void missingDisplay();
    void program_data();
    void program();

private:
    QTemporaryDir m_dir;
    // Both listeners are members because closing them would give the numbers up: another X server
    // could then appear on the one that has to stay dead.
    Listener m_freeXReservation;
    Listener m_servedXServer;
    QByteArray m_freeX;
    QByteArray m_servedX;
    // Read when the test object is constructed, before any row changes the environment, so it
    // holds the values cleanup() has to restore.
    QProcessEnvironment m_saved = QProcessEnvironment::systemEnvironment();
};

void TestNoDisplay::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_freeX = reserveXDisplay(m_freeXReservation, false);
    // This search starts at 4207 again, but the number reserved above fails to bind a second time.
    // If the first call took 4207, this one gets 4208 or higher.
    m_servedX = reserveXDisplay(m_servedXServer, true);
    QVERIFY2(!m_freeX.isEmpty() && !m_servedX.isEmpty(), "no free X display number from :4207 to :4306");
}

void TestNoDisplay::cleanup()
{
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR"}) {
        const QString key = QLatin1String(name);
        // A variable that was not set at the start is removed rather than set to an empty string,
        // since the two can mean different things to the code that reads it.
        if (m_saved.contains(key))
            qputenv(name, m_saved.value(key).toLocal8Bit());
        else
            qunsetenv(name);
    }
}

void TestNoDisplay::missingDisplay_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QString>("listen"); // "tcp", "wayland", "wayland-stale" or nothing
    QTest::addColumn<QString>("message"); // empty: a display is there

    QTest::newRow("nothing-set") << QByteArray() << QByteArray() << QByteArray() << QString()
                                 << QStringLiteral("no display found: neither DISPLAY nor WAYLAND_DISPLAY is set; "
                                                   "start the program in a graphical session");
    QTest::newRow("platform-chosen-explicitly") << QByteArray() << QByteArray() << QByteArray("offscreen") << QString() << QString();
    QTest::newRow("x-display-nobody-serves")
        << FreeX << QByteArray() << QByteArray() << QString()
        << QStringLiteral("no display found: cannot connect to the X display \"<free>\" (DISPLAY)");
    QTest::newRow("x-display-not-a-display-name")
        << QByteArray("localhost") << QByteArray() << QByteArray() << QString()
        << QStringLiteral("no display found: cannot connect to the X display \"localhost\" (DISPLAY)");
    QTest::newRow("x-local-socket-listening") << ServedX << QByteArray() << QByteArray() << QString() << QString();
    QTest::newRow("x-over-tcp-listening") << QByteArray("127.0.0.1:%1.0") << QByteArray() << QByteArray() << QStringLiteral("tcp") << QString();
    QTest::newRow("wayland-listening") << QByteArray() << QByteArray("wayland-test") << QByteArray() << QStringLiteral("wayland") << QString();
    // Here "%1" is the runtime directory, giving WAYLAND_DISPLAY as an absolute path instead of a
    // name to look up in XDG_RUNTIME_DIR. The empty message expects one reachable display to be
    // enough, although the X one is dead.
    QTest::newRow("wayland-by-path-while-x-is-gone")
        << FreeX << QByteArray("%1/wayland-test") << QByteArray() << QStringLiteral("wayland") << QString();
    // The socket file is still there but connecting to it is refused, so looking for the file
    // alone would not pass this row.
    QTest::newRow("wayland-socket-left-by-a-dead-server")
        << QByteArray() << QByteArray("wayland-test") << QByteArray() << QStringLiteral("wayland-stale")
        << QStringLiteral("no display found: cannot connect to the Wayland display \"wayland-test\" (WAYLAND_DISPLAY)");
    QTest::newRow("both-named-neither-there")
        << FreeX << QByteArray("wayland-test") << QByteArray() << QString()
        << QStringLiteral("no display found: cannot connect to the X display \"<free>\" (DISPLAY) "
                          "nor to the Wayland display \"wayland-test\" (WAYLAND_DISPLAY)");
}

void TestNoDisplay::missingDisplay()
{
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, platform);
    QFETCH(QString, listen);
    QFETCH(QString, message);

    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    Listener listener;
    if (listen == u"tcp") {
        const int port = listener.listenTcp();
        // A port of 6000 or lower could not be written as a display number of 1 or more.
        QVERIFY2(port > 6000, "no loopback port to listen on above 6000");
        display = display.replace("%1", QByteArray::number(port - 6000));
    } else if (listen.startsWith(u"wayland")) {
        QVERIFY(listener.listenLocal(QFile::encodeName(runtime.filePath(QStringLiteral("wayland-test")))));
        if (listen == u"wayland-stale")
            listener.close();
    }
    wayland.replace("%1", QFile::encodeName(runtime.path()));
    display.replace(FreeX, m_freeX).replace(ServedX, m_servedX);
    message.replace(QLatin1String(FreeX), QLatin1String(m_freeX));

    // An empty value unsets the variable. WAYLAND_SOCKET is cleared in each row, and
    // XDG_RUNTIME_DIR points at this row's own directory, so the session running the tests cannot
    // supply a display.
    for (const auto &[name, value] : Environment{{"QT_QPA_PLATFORM", platform}, {"DISPLAY", display},
                                                 {"WAYLAND_DISPLAY", wayland}, {"WAYLAND_SOCKET", {}},
                                                 {"XDG_RUNTIME_DIR", QFile::encodeName(runtime.path())}}) {
        if (value.isEmpty())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
    // The leading :: is needed, because inside the class the plain name means this test method.
    QCOMPARE(::missingDisplay(), message);
}

void TestNoDisplay::program_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QByteArray>("message"); // empty: the program starts and keeps running

    QTest::newRow("no-display-at-all") << QString() << QString()
                                       << QByteArray("listron: no display found: neither DISPLAY nor WAYLAND_DISPLAY is set; "
                                                     "start the program in a graphical session\n");
    QTest::newRow("display-nobody-serves")
        << QString::fromLatin1(FreeX) << QString()
        << QByteArray("listron: no display found: cannot connect to the X display \"<free>\" (DISPLAY)\n");
    QTest::newRow("offscreen-chosen-explicitly") << QString() << QStringLiteral("offscreen") << QByteArray();
}

void TestNoDisplay::program()
{
    QFETCH(QString, display);
    QFETCH(QString, platform);
    QFETCH(QByteArray, message);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"})
        env.remove(QLatin1String(name));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), QString(display).replace(QLatin1String(FreeX), QLatin1String(m_freeX)));
    message.replace(FreeX, m_freeX);
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // The directory is empty, so a Wayland socket of the surrounding session cannot be found by
    // its default name.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());

    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LISTRON_BIN_DIR "/listron"), QStringList());
    QVERIFY2(p.waitForStarted(10000), "the program did not start");
    if (message.isEmpty()) {
        // The check comes first thing; still running after it, the program has passed it.
        const bool ended = p.waitForFinished(3000);
        const QByteArray err = p.readAllStandardError();
        // The child is stopped and waited for before the checks, because a failing QVERIFY2
        // returns at once.
        p.kill();
        p.waitForFinished(10000);
        QVERIFY2(!ended, err.constData());
        QVERIFY2(!err.contains("no display"), err.constData());
        return;
    }
    QVERIFY2(p.waitForFinished(30000), "the program did not end without a display");
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    // The whole of standard error is compared, so an additional warning from a library fails the
    // row too.
    QCOMPARE(p.readAllStandardError(), message);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
}

LISTRON_TEST_GUILESS_MAIN(TestNoDisplay)
#include "tst_nodisplay.moc"
