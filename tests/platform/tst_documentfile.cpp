/*
 * Loads and saves documents against real files, pipes, links, sockets and permission bits, in a
 * temporary folder that init() makes and cleanup() removes around each test row. A call under test
 * runs through outcome(), which turns its exception into a string, so that one comparison checks
 * class and message together. Calls that need another user or a file size limit, or that might
 * hang, go through outcomeInChild(), which forks and sends that string back through a pipe. A
 * forked call changes only copies of the test's objects, so a test can judge it just by the string
 * and by what is left on disk.
 */
#include "common/files.h"
#include "common/testmain.h"
#include "platform/documentfile.h"
#include "platform/exceptions.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testing::blockTexts;
using testing::readBytes;
using testing::systemError;
using testing::writeBytes;

namespace {

// Serves as user id and as group id. save_byOwnerKeepsSetIdBits() gives its file to the same id
// the child takes on, so that the child owns the file.
constexpr uid_t NobodyId = 65534;

/// What a call of fn gave: "ok", or the message of the exception it threw, prefixed by its class.
QString outcome(const std::function<void()> &fn)
{
    // Handlers are tried in order, so the one for Exception has to stay last; higher up it could
    // take the others' exceptions and drop their prefix.
    try {
        fn();
        return QStringLiteral("ok");
    } catch (const EFOpenError &e) {
        return QStringLiteral("EFOpenError: ") + e.Message();
    } catch (const EFCreateError &e) {
        return QStringLiteral("EFCreateError: ") + e.Message();
    } catch (const EReadError &e) {
        return QStringLiteral("EReadError: ") + e.Message();
    } catch (const EWriteError &e) {
        return QStringLiteral("EWriteError: ") + e.Message();
    } catch (const Exception &e) {
        // No prefix here: load_fromPipe() throws a plain Exception to hand back its text and
        // compares the bare message.
        return e.Message();
    }
}

// What the child changes about itself before it runs fn. The defaults change nothing, so {} gives
// just a separate process with a time limit.
struct ChildLimits
{
    bool unprivileged = false;      ///< run as nobody when the tests run as root
    // In bytes, set as soft and hard limit alike. RLIM_INFINITY leaves the inherited limit as it
    // is.
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

/// Runs fn in a forked child, so that a dropped user id or a file size limit stays there, and
/// returns its outcome(). Permission bits don't stop root, hence the change of user.
QString outcomeInChild(const std::function<void()> &fn, ChildLimits limits)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return QStringLiteral("pipe failed");
    const pid_t pid = ::fork();
    // The child works on a copy of the parent's memory, so what fn does to captured objects never
    // reaches the parent. It leaves through _exit(), which skips the exit handlers and unflushed
    // output it inherited.
    if (pid == 0) {
        ::close(fds[0]);
        QByteArray result;
        bool ready = true;
        // Groups go first: once setuid() has given up root, the process may no longer change them.
        // When the tests don't run as root, nothing changes and fn runs as the current user.
        if (limits.unprivileged && ::getuid() == 0)
            ready = ::setgroups(0, nullptr) == 0 && ::setgid(NobodyId) == 0 && ::setuid(NobodyId) == 0;
        if (limits.fileSizeLimit != RLIM_INFINITY) {
            // The signal keeps the disposition the program's start-up gave it.
            const rlimit rl{limits.fileSizeLimit, limits.fileSizeLimit};
            // Limits regular files, not the pipe the result goes back through. A write past the
            // limit fails with EFBIG if SIGXFSZ is ignored; otherwise the signal ends the child
            // and the parent reports that.
            ready = ready && ::setrlimit(RLIMIT_FSIZE, &rl) == 0;
        }
        // After a failed set-up fn isn't run at all. Callers compare this exact text to skip their
        // test, so it must change together with them.
        result = ready ? outcome(fn).toUtf8() : QByteArray("child set-up failed");
        // write() may take only part of the bytes, so the loop goes on from where the last call
        // stopped.
        for (qsizetype done = 0; done < result.size();) {
            const ssize_t n = ::write(fds[1], result.constData() + done, result.size() - done);
            if (n <= 0)
                break;
            done += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    // The child's work, however it goes wrong, may take no more than this.
    QDeadlineTimer deadline(60000);
    QByteArray result;
    // Becomes true only at end of file, that is when the child's end of the pipe has closed; a
    // timeout or an error leaves it false.
    bool finished = false;
    char buffer[4096];
    // End of file comes only because the parent has closed its own writing end above; with that
    // still open, read() would never give 0.
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        // The remaining time shrinks from round to round, so the 60 s cover the whole exchange and
        // not each wait.
        if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
            break;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            finished = n == 0;
            break;
        }
        result.append(buffer, n);
    }
    ::close(fds[0]);
    // Has to come before waitpid(), which would otherwise wait for a hanging child without end.
    if (!finished)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Asked before the exit status, since a child killed above would otherwise be reported as one
    // that died of a signal by itself.
    if (!finished)
        return QStringLiteral("child still at work after 60 s");
    if (!WIFEXITED(status))
        return QStringLiteral("child died with signal %1").arg(WTERMSIG(status));
    return QString::fromUtf8(result);
}

// Shared by all saves here, which lets save_intoPipeWithSlowReader() expect exactly the bytes
// rtf::writeRtf() gives for the same document.
rtf::WriteOptions writeOptions()
{
    return {QFont(QStringLiteral("DejaVu Sans"), 10), QColor(), 1};
}

} // namespace

class TestDocumentFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void load_readsLinesAsParagraphs_data();
    void load_readsLinesAsParagraphs();
    void load_binaryDataGivesText();
    void load_failureKeepsDocument_data();
    void load_failureKeepsDocument();
    void load_fromPipe_data();
    void load_fromPipe();
    void load_relativeNameIsReportedAbsolute();
    void load_unreadableFile();

    void save_writesRtfThatLoadsBack();
    void save_replacesWithoutLeftovers();
    void save_intoPipeWithSlowReader();
    void save_keepsPermissions();
    void save_byOwnerKeepsSetIdBits();
    void save_throughSymbolicLink_data();
    void save_throughSymbolicLink();
    void save_cannotCreate_data();
    void save_cannotCreate();
    void save_refusedByPermissions_data();
    void save_refusedByPermissions();
    void save_writeFailureKeepsOldFile_data();
    void save_writeFailureKeepsOldFile();

private:
    // Valid only between init() and cleanup(), while m_dir is set; the _data functions run before
    // init() and can't call it.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Hidden and System make dot files, pipes and dangling links show up too, so that a forgotten
    // temporary file of a save is noticed.
    QStringList entries() const { return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDocumentFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Reachable by the unprivileged child as well.
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777), 0);
}

// Gives the owner full rights again before the folder goes: in a folder left read-only, the
// entries could not be deleted. QtTest calls this after a failed test as well.
void TestDocumentFile::cleanup()
{
    ::chmod(QFile::encodeName(m_dir->path()).constData(), 0700);
    m_dir.reset();
}

void TestDocumentFile::load_readsLinesAsParagraphs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    // An empty QTextDocument still has one block, hence one empty string and not an empty list.
    QTest::newRow("0-byte file is empty") << QByteArray() << QStringList{QString()};
    QTest::newRow("LF-only line ends") << QByteArray("one\ntwo\nthree") << QStringList{"one", "two", "three"};
    QTest::newRow("CR-only line ends") << QByteArray("one\rtwo\rthree") << QStringList{"one", "two", "three"};
    // CR LF counts as one line end, and the last one opens an empty paragraph: two line ends give
    // three entries.
    QTest::newRow("CR LF line ends") << QByteArray("one\r\ntwo\r\n") << QStringList{"one", "two", ""};
    // The test stores every row as in.txt, so RTF has to be recognised by its content.
    QTest::newRow("RTF") << QByteArray("{\\rtf1\\ansi one\\par two}") << QStringList{"one", "two"};
    // Big enough to be read in parts at once: every line tells where it stands, UTF-8 sequences
    // cross the middle, and the size is odd.
    QByteArray big;
    QStringList bigLines;
    for (int n = 0; big.size() < (9 << 20); ++n) {
        const QString line = QStringLiteral("строка %1 ").arg(n).repeated(1 + n % 7);
        bigLines << line;
        big += line.toUtf8() + '\n';
    }
    // No line end follows, so no empty paragraph is expected after it.
    big += "end";
    bigLines << "end";
    QTest::newRow("9 MiB of UTF-8") << big << bigLines;
}

void TestDocumentFile::load_readsLinesAsParagraphs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QVERIFY(writeBytes(path("in.txt"), bytes));
    QTextDocument doc;
    QCOMPARE(outcome([&] { loadDocumentFile(path("in.txt"), doc); }), QStringLiteral("ok"));
    QCOMPARE(blockTexts(doc), lines);
}

void TestDocumentFile::load_binaryDataGivesText()
{
    QByteArray bytes;
    // Each round holds all 256 byte values once, in another order: round 0 starts 0, 1, 2, 3 and
    // round 1 starts 1, 0, 3, 2. The 64 rounds make 16384 bytes.
    for (int round = 0; round < 64; ++round)
        for (int c = 0; c < 256; ++c)
            bytes.append(char(c ^ round));
    QVERIFY(writeBytes(path("data.bin"), bytes));
    QTextDocument doc;
    QCOMPARE(outcome([&] { loadDocumentFile(path("data.bin"), doc); }), QStringLiteral("ok"));
    // A lower bound only, as the test doesn't fix how the bytes are decoded; an empty document
    // would count 1.
    QVERIFY(doc.characterCount() > 1000);
}

void TestDocumentFile::load_failureKeepsDocument_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("error");
    QTest::newRow("missing file") << QStringLiteral("missing.rtf") << ENOENT;
    QTest::newRow("missing folder") << QStringLiteral("nowhere/missing.rtf") << ENOENT;
    QTest::newRow("directory") << QStringLiteral("folder") << EISDIR;
    QTest::newRow("file beyond the size limit") << QStringLiteral("huge.txt") << EFBIG;
    // A device reports no useful size beforehand, so the limit has to hold for the bytes actually
    // read.
    QTest::newRow("endless device") << QStringLiteral("zeros") << EFBIG;
    QTest::newRow("socket") << QStringLiteral("socket") << ENXIO;
}

// Every row gets the whole set of obstacles, and name picks one of them or a path that doesn't
// exist.
void TestDocumentFile::load_failureKeepsDocument()
{
    QFETCH(QString, name);
    QFETCH(int, error);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    {
        QFile huge(path("huge.txt"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // Sets the length, 314572800 bytes, without writing data, so that file systems with sparse
        // files need hardly any space for it.
        QVERIFY(huge.resize(qint64(300) << 20));
    }
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path("zeros")));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(listening >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = QFile::encodeName(path("socket"));
    // Strictly less, so that a zero byte of the cleared sun_path stays behind the name as its end.
    QVERIFY(size_t(socketName.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
    QCOMPARE(::bind(listening, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(listening, 1), 0);
    const auto closeSocket = qScopeGuard([listening] { ::close(listening); });
    QTextDocument doc;
    // With text in it beforehand, a load that emptied the document before it failed would be found
    // out.
    doc.setPlainText(QStringLiteral("kept"));
    // Passing both values to one arg() call keeps a percent sign in the path from being taken for
    // a place marker.
    const QString expected = QStringLiteral("EFOpenError: Cannot open file \"%1\". %2")
                                 .arg(path(name), systemError(error));
    QCOMPARE(outcome([&] { loadDocumentFile(path(name), doc); }), expected);
    QCOMPARE(doc.toPlainText(), QStringLiteral("kept"));
}

void TestDocumentFile::load_fromPipe_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("expected"); // "text: ..." or the error
    QTest::newRow("no writer reads empty") << QStringLiteral("none") << QStringLiteral("text: ");
    QTest::newRow("writer that writes and closes is read") << QStringLiteral("writes") << QStringLiteral("text: piped");
    // The %1 stays open here because the folder doesn't exist yet when the rows are made;
    // load_fromPipe() fills it in.
    QTest::newRow("silent writer is refused, not waited for")
        << QStringLiteral("silent") << QStringLiteral("EFOpenError: Cannot open file \"%1\". ") + systemError(ETIMEDOUT);
}

// The load runs in a child, so that a load that never returns fails the test instead of hanging it.
void TestDocumentFile::load_fromPipe()
{
    QFETCH(QString, writer);
    QFETCH(QString, expected);
    expected.replace(QStringLiteral("%1"), path("pipe"));
    const QByteArray fifo = QFile::encodeName(path("pipe"));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    int kept = -1;
    if (writer == u"silent") {
        // Open for reading and writing, this end never writes and never lets the pipe end.
        kept = ::open(fifo.constData(), O_RDWR | O_NONBLOCK);
        QVERIFY(kept >= 0);
    } else if (writer == u"writes") {
        // The data waits in the pipe, which a reader of ours keeps; its writer has gone, so the
        // load sees the data and then the end.
        kept = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(kept >= 0);
        // Works only after the reader above: a non-blocking open for writing fails with ENXIO
        // while nobody has the pipe open for reading.
        const int out = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        QVERIFY(out >= 0);
        QCOMPARE(::write(out, "piped", 5), ssize_t(5));
        ::close(out);
    }
    const QString result = outcomeInChild([&] {
        QTextDocument doc;
        // This text must be gone afterwards: a pipe without data has to give an empty document,
        // not leave the old one.
        doc.setPlainText(QStringLiteral("replaced"));
        loadDocumentFile(path("pipe"), doc);
        // The document lives in the child, so its text travels back as the message of an exception
        // that outcome() passes on unprefixed.
        throw Exception(QStringLiteral("text: ") + doc.toPlainText());
    }, {});
    // Closed only after the child is done, since this end keeps the data waiting or the pipe open
    // for the load.
    if (kept >= 0)
        ::close(kept);
    QCOMPARE(result, expected);
}

void TestDocumentFile::load_relativeNameIsReportedAbsolute()
{
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QTextDocument doc;
    // There is no folder sub, so the expected name comes out only if "sub/.." is removed from the
    // text of the path.
    const QString result = outcome([&] { loadDocumentFile(QStringLiteral("./sub/../gone.rtf"), doc); });
    // The current folder belongs to the whole process. It is put back before the comparison, which
    // returns from the function when it fails.
    QDir::setCurrent(previous);
    // The system reports the current folder with links resolved, so the expected path must be
    // canonical where the temporary folder lies behind a link.
    QCOMPARE(result, QStringLiteral("EFOpenError: Cannot open file \"%1\". %2")
                         .arg(QDir(m_dir->path()).canonicalPath() + QStringLiteral("/gone.rtf"),
                              systemError(ENOENT)));
}

void TestDocumentFile::load_unreadableFile()
{
    QVERIFY(writeBytes(path("secret.txt"), "secret"));
    // Write permission for the owner and nothing else: reading is refused to the owner as well as
    // to the unprivileged user.
    QVERIFY(::chmod(QFile::encodeName(path("secret.txt")).constData(), 0200) == 0);
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("kept"));
    const QString result = outcomeInChild([&] {
        loadDocumentFile(path("secret.txt"), doc);
        if (doc.toPlainText() != QStringLiteral("kept"))
            throw Exception(QStringLiteral("document changed"));
    }, {.unprivileged = true});
    if (result == QStringLiteral("child set-up failed"))
        QSKIP("running as root and cannot change to an unprivileged user");
    QCOMPARE(result, QStringLiteral("EFOpenError: Cannot open file \"%1\". %2").arg(path("secret.txt"), systemError(EACCES)));
}

void TestDocumentFile::save_writesRtfThatLoadsBack()
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    cursor.insertText(QStringLiteral("plain "));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("bold"), bold);
    cursor.insertBlock();
    // The explicit empty format keeps the bold of the text before from carrying over.
    cursor.insertText(QStringLiteral("Кириллица"), QTextCharFormat());

    QCOMPARE(outcome([&] { saveDocumentFile(path("out.txt"), doc, writeOptions()); }), QStringLiteral("ok"));
    // RTF is written although the name ends in .txt.
    QVERIFY(readBytes(path("out.txt")).startsWith("{\\rtf"));

    QTextDocument back;
    QCOMPARE(outcome([&] { loadDocumentFile(path("out.txt"), back); }), QStringLiteral("ok"));
    QCOMPARE(blockTexts(back), (QStringList{"plain bold", "Кириллица"}));
    QTextCursor at(&back);
    // charFormat() describes the character before the cursor. "plain " takes positions 0 to 5, so
    // 8 asks about the "o" of "bold", and 3 below about the "a" of "plain".
    at.setPosition(8);
    QCOMPARE(at.charFormat().fontWeight(), int(QFont::Bold));
    at.setPosition(3);
    QVERIFY(at.charFormat().fontWeight() != int(QFont::Bold));
}

// A pipe is written in place; more than its buffer holds must wait for the reader, not fail.
void TestDocumentFile::save_intoPipeWithSlowReader()
{
    const QByteArray fifo = QFile::encodeName(path("pipe"));
    const QByteArray received = QFile::encodeName(path("received"));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    QTextDocument doc;
    doc.setPlainText(QString(300000, u'x'));
    const QByteArray expected = rtf::writeRtf(doc, writeOptions());

    // Carries one byte from the child once it has the fifo open for reading, so that the save
    // doesn't start without a reader.
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Without O_NONBLOCK this open would wait for a writer, while the parent waits for the
        // child's byte. Blocking is switched back on below for the reads.
        const int in = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
        const int out = ::open(received.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Each failure has its own exit code, which tells the step that went wrong.
        if (in < 0 || out < 0)
            ::_exit(2);
        ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
        char c = 1;
        if (::write(ready[1], &c, 1) != 1)
            ::_exit(3);
        ::usleep(300000); // let the writer fill the pipe's buffer first
        char buf[4096];
        // read() also gives 0 while no writer has the pipe open, so the pause above is needed for
        // the parent to open it too.
        for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;)
            if (::write(out, buf, size_t(n)) != n)
                ::_exit(4);
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    // The parent has closed its copy of the writing end, so a child that died early gives 0 here
    // and fails the test instead of hanging it.
    QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
    ::close(ready[0]);
    const QString result = outcome([&] { saveDocumentFile(path("pipe"), doc, writeOptions()); });
    int status = 0;
    // Collects the child before the result is compared, so that a failed save doesn't leave it
    // behind.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QCOMPARE(result, QStringLiteral("ok"));
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // 65536 bytes is the usual capacity of a Linux pipe; a smaller document would fit in and never
    // make the save wait.
    QVERIFY(expected.size() > 65536);
    QCOMPARE(readBytes(path("received")), expected);
}

void TestDocumentFile::save_replacesWithoutLeftovers()
{
    // Much longer than the new content and made of a letter the new file lacks, so any old bytes
    // left at the end show up as an 'x'.
    QVERIFY(writeBytes(path("doc.rtf"), QByteArray(100000, 'x')));
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("short"));
    QCOMPARE(outcome([&] { saveDocumentFile(path("doc.rtf"), doc, writeOptions()); }), QStringLiteral("ok"));
    const QByteArray written = readBytes(path("doc.rtf"));
    QVERIFY(written.startsWith("{\\rtf"));
    QVERIFY(!written.contains('x'));
    QCOMPARE(entries(), QStringList{QStringLiteral("doc.rtf")});
}

void TestDocumentFile::save_keepsPermissions()
{
    QVERIFY(writeBytes(path("shared.rtf"), "old"));
    // A mode that common umasks don't produce for a new file: 022 gives 0644, 027 gives 0640 and
    // 077 gives 0600. So 0604 afterwards must have been carried over.
    QVERIFY(::chmod(QFile::encodeName(path("shared.rtf")).constData(), 0604) == 0);
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("new"));
    QCOMPARE(outcome([&] { saveDocumentFile(path("shared.rtf"), doc, writeOptions()); }), QStringLiteral("ok"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path("shared.rtf")).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0604));
    QVERIFY(readBytes(path("shared.rtf")).startsWith("{\\rtf"));

    // The mask can only be read by setting it, hence the change to 0 and straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    QCOMPARE(outcome([&] { saveDocumentFile(path("fresh.rtf"), doc, writeOptions()); }), QStringLiteral("ok"));
    QCOMPARE(::stat(QFile::encodeName(path("fresh.rtf")).constData(), &st), 0);
    // A new file gets the usual rights; with a mask of 022 that is 0644.
    QCOMPARE(st.st_mode & 07777, mode_t(0666 & ~mask));
}

// Writing a file clears its set-id bits unless root writes it, so the saving user must not be root.
void TestDocumentFile::save_byOwnerKeepsSetIdBits()
{
    const QByteArray name = QFile::encodeName(path("tool.rtf"));
    QVERIFY(writeBytes(path("tool.rtf"), "old"));
    if (::getuid() == 0)
        QCOMPARE(::chown(name.constData(), NobodyId, NobodyId), 0);
    // Set-user-id and set-group-id on top of 0755. It follows chown(), which can clear these bits.
    QCOMPARE(::chmod(name.constData(), 06755), 0);
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("new"));
    const QString result = outcomeInChild([&] { saveDocumentFile(path("tool.rtf"), doc, writeOptions()); },
                                          {.unprivileged = true});
    if (result == QStringLiteral("child set-up failed"))
        QSKIP("running as root and cannot change to an unprivileged user");
    QCOMPARE(result, QStringLiteral("ok"));
    struct stat st;
    QCOMPARE(::stat(name.constData(), &st), 0);
    QVERIFY2(st.st_uid != 0, "the save ran as root, which keeps the bits anyway");
    QCOMPARE(st.st_mode & 07777, mode_t(06755));
    // Shows that the file was really rewritten, as untouched bits would prove nothing if no save
    // had taken place.
    QVERIFY(readBytes(path("tool.rtf")).contains("new"));
}

void TestDocumentFile::save_throughSymbolicLink_data()
{
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<bool>("targetExists");
    // The @ stands for the temporary folder, which is not known until the test runs.
    QTest::newRow("absolute link to a file") << QStringLiteral("@/real.rtf") << true;
    // Such a target counts from the folder of the link; taken from the current folder, the save
    // would miss real.rtf.
    QTest::newRow("relative link to a file") << QStringLiteral("real.rtf") << true;
    QTest::newRow("link to a link") << QStringLiteral("middle") << true;
    QTest::newRow("dangling link creates its target") << QStringLiteral("real.rtf") << false;
}

void TestDocumentFile::save_throughSymbolicLink()
{
    QFETCH(QString, linkTarget);
    QFETCH(bool, targetExists);
    linkTarget.replace(u'@', m_dir->path());
    if (targetExists)
        QVERIFY(writeBytes(path("real.rtf"), "old"));
    QVERIFY(QFile::link(QStringLiteral("real.rtf"), path("middle")));
    QCOMPARE(::symlink(QFile::encodeName(linkTarget).constData(), QFile::encodeName(path("link.rtf")).constData()), 0);

    QTextDocument doc;
    doc.setPlainText(QStringLiteral("through the link"));
    QCOMPARE(outcome([&] { saveDocumentFile(path("link.rtf"), doc, writeOptions()); }), QStringLiteral("ok"));
    // A save that renamed its new file onto the link itself would leave a regular file here and
    // real.rtf unchanged.
    QVERIFY(QFileInfo(path("link.rtf")).isSymLink());
    QVERIFY(QFileInfo(path("middle")).isSymLink());
    QVERIFY(readBytes(path("real.rtf")).startsWith("{\\rtf"));
    QVERIFY(readBytes(path("real.rtf")).contains("through the link"));
}

void TestDocumentFile::save_cannotCreate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("error");
    QTest::newRow("missing folder") << QStringLiteral("nowhere/out.rtf") << ENOENT;
    QTest::newRow("target is a folder") << QStringLiteral("folder") << EISDIR;
    QTest::newRow("link loop") << QStringLiteral("loop") << ELOOP;
}

void TestDocumentFile::save_cannotCreate()
{
    QFETCH(QString, name);
    QFETCH(int, error);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    // The link points to itself, so following it never arrives at a file.
    QVERIFY(QFile::link(QStringLiteral("loop"), path("loop")));
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("text"));
    // Compared again after the refused save, to show that it left nothing new in the folder.
    const QStringList before = entries();
    QCOMPARE(outcome([&] { saveDocumentFile(path(name), doc, writeOptions()); }),
             QStringLiteral("EFCreateError: Cannot create file \"%1\". %2")
                 .arg(path(name), systemError(error)));
    QCOMPARE(entries(), before);
}

void TestDocumentFile::save_refusedByPermissions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    // The folder would allow replacing the file by a rename, so the save has to respect the rights
    // of the file itself.
    QTest::newRow("read-only file") << QStringLiteral("target.rtf") << 0777 << 0444;
    QTest::newRow("new file in a read-only folder") << QStringLiteral("new.rtf") << 0555 << 0644;
    // The file could be overwritten in place, but the folder takes no new entry; the save is
    // expected to refuse and not touch the old content.
    QTest::newRow("writable file in a read-only folder") << QStringLiteral("target.rtf") << 0555 << 0666;
}

void TestDocumentFile::save_refusedByPermissions()
{
    QFETCH(QString, name);
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    const QByteArray old = "{\\rtf1 old}";
    QVERIFY(writeBytes(path("target.rtf"), old));
    // The modes in the rows give owner, group and others the same read and write rights, so it
    // doesn't matter whether the child owns the file.
    QVERIFY(::chmod(QFile::encodeName(path("target.rtf")).constData(), fileMode) == 0);
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), folderMode) == 0);
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("new"));
    const QString result = outcomeInChild([&] { saveDocumentFile(path(name), doc, writeOptions()); },
                                          {.unprivileged = true});
    ::chmod(QFile::encodeName(m_dir->path()).constData(), 0777);
    if (result == QStringLiteral("child set-up failed"))
        QSKIP("running as root and cannot change to an unprivileged user");
    QCOMPARE(result, QStringLiteral("EFCreateError: Cannot create file \"%1\". %2").arg(path(name), systemError(EACCES)));
    QCOMPARE(readBytes(path("target.rtf")), old);
    QCOMPARE(entries(), QStringList{QStringLiteral("target.rtf")});
}

void TestDocumentFile::save_writeFailureKeepsOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("existing file") << QStringLiteral("old.rtf");
    QTest::newRow("new file") << QStringLiteral("new.rtf");
}

void TestDocumentFile::save_writeFailureKeepsOldFile()
{
    QFETCH(QString, name);
    const QByteArray old = "{\\rtf1\\ansi the previous document}";
    QVERIFY(writeBytes(path("old.rtf"), old));
    QTextDocument doc;
    // At least 20000 bytes of text against a limit of 4096, so the write fails after a part has
    // already gone out. The limit binds root too, so no change of user is needed.
    doc.setPlainText(QString(20000, u'z'));
    const QString result = outcomeInChild([&] { saveDocumentFile(path(name), doc, writeOptions()); },
                                          {.fileSizeLimit = 4096});
    QCOMPARE(result, QStringLiteral("EWriteError: Failed to Save Stream"));
    QCOMPARE(readBytes(path("old.rtf")), old);
    // In both rows only the old file may remain: neither a cut-off new.rtf nor a partly written
    // temporary file.
    QCOMPARE(entries(), QStringList{QStringLiteral("old.rtf")});
}

LISTRON_TEST_MAIN(TestDocumentFile)
#include "tst_documentfile.moc"
