/*
 * Runs the listron-rtf program as a separate process and checks what a caller sees: standard
 * output, standard error, the exit code and the files left behind. Most tests are tables of
 * arguments and expected results passed through one helper that starts the program and waits for
 * it. Saving is checked by running the text and runs commands on both the source and the saved
 * file and comparing their output. Two tests start the process themselves, because they need an
 * output device that refuses writes or a limit on file size.
 */
#include "common/files.h"
#include "common/testrun.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// The exit code stays at -1 when there is no proper result. No test expects that value, so such a
// run fails at the exit code check.
struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the program and waits up to a minute. A program that does not start, does not finish in
// time or is ended by a signal yields the default Result, without any output it may have written.
Result runTool(const QStringList &args, const QString &workingDir = QString(), bool platformUnset = false)
{
    QProcess p;
    p.setProgram(QStringLiteral(LISTRON_BIN_DIR "/listron-rtf"));
    p.setArguments(args);
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    // Starts from the full environment and takes out only what names a display or a Qt platform,
    // so the program has to manage without either.
    if (platformUnset) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        p.setProcessEnvironment(env);
    }
    p.start();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

QString fixture(const char *name)
{
    return QStringLiteral(LISTRON_TEST_DATA "/") + QLatin1String(name);
}

QByteArray fixtureBytes(const char *name)
{
    return testing::readBytes(fixture(name));
}

} // namespace

class tst_ListronRtf : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void runs_data();
    void runs();
    void resaveKeepsTextAndRuns_data();
    void resaveKeepsTextAndRuns();
    void errors_data();
    void errors();
    void fullOutputIsAFailure();
    void helpAndVersion_data();
    void helpAndVersion();
    void resaveBeyondFileSizeLimitFails();
};

void tst_ListronRtf::text_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("rtf-paragraphs-code-page-escapes")
        << fixture("formatted-runs.rtf") << QByteArray("Привет bold redit \"q\" \\\ns2x\nright\n\n");
    QTest::newRow("line-break-tab-picture-specials-unicode")
        << fixture("breaks-tab-picture-unicode.rtf")
        << QByteArray("a\xef\xbf\xbc" "b\xc2\xa0" "c\xc2\xad" "d\n" "e\tf\xe2\x82\xac\xf0\x9f\x98\x80\nsecond\n");
    // A row's cells on one line, a tab between them; a merged cell once, in the row it starts in;
    // a nested table's rows inside its cell; a cell's second paragraph on a line of its own.
    QTest::newRow("table-rows-cells-nested-merged-lists-pictures-fields")
        << fixture("tables-lists-pictures-fields.rtf")
        << QByteArray("before\nnext line\n"
                      "a1\tb1\nb1 second\tc1\n"
                      "b2 c2\n"
                      "outer\tin1\tin2\nafter\n"
                      "one\nsub\ntwo\ndot\n"
                      "pic \xef\xbf\xbc\xef\xbf\xbc\n"
                      "link page 11\n");
    // The Cyrillic word comes out as UTF-8, and each line ends in a plain \n whatever line end the
    // input has.
    QTest::newRow("plain-text-in-cp1251-with-every-line-end")
        << fixture("plain-cp1251-mixed-line-ends.txt") << QByteArray("Привет\nline 2\nline 3\n");
}

void tst_ListronRtf::text()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, expected);
    const Result r = runTool({QStringLiteral("text"), file});
    // Standard error is compared first, so that a failing run shows its message and not just a
    // wrong exit code.
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QString::fromUtf8(r.out), QString::fromUtf8(expected));
}

void tst_ListronRtf::runs_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("platformUnset");

    // Shared by two rows: the output must be the same with and without a display.
    const QByteArray formatted = fixtureBytes("formatted-runs.runs.jsonl");
    QTest::newRow("every-property-and-an-empty-paragraph") << fixture("formatted-runs.rtf") << formatted << false;
    QTest::newRow("offscreen-without-a-display") << fixture("formatted-runs.rtf") << formatted << true;
    QTest::newRow("line-break-escaped-so-a-paragraph-stays-one-line")
        << fixture("breaks-tab-picture-unicode.rtf") << fixtureBytes("breaks-tab-picture-unicode.runs.jsonl") << false;
    QTest::newRow("area-font-for-plain-text") << fixture("plain-cp1251-mixed-line-ends.txt")
                                              << fixtureBytes("plain-cp1251-mixed-line-ends.runs.jsonl") << false;
    QTest::newRow("cells-list-items-pictures-links-fields")
        << fixture("tables-lists-pictures-fields.rtf") << fixtureBytes("tables-lists-pictures-fields.runs.jsonl") << false;
}

void tst_ListronRtf::runs()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, expected);
    QFETCH(bool, platformUnset);
    const Result r = runTool({QStringLiteral("runs"), file}, QString(), platformUnset);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exitCode, 0);
    // Guards against a fixture that was read as empty, which would agree with a program that
    // printed nothing.
    QVERIFY(!expected.isEmpty());
    // These are the UTF-8 bytes of U+2028 and U+2029. Some readers break lines at them, which
    // would cut a JSON object in two, so they may appear only in escaped form.
    QVERIFY2(!r.out.contains("\xe2\x80\xa8") && !r.out.contains("\xe2\x80\xa9"), "a raw line or paragraph separator");
    // Output that ends in a line end splits into one item more than it has lines: two objects give
    // three items, the last empty. The loop therefore stops one short and parses only the real
    // lines.
    const QList<QByteArray> lines = r.out.split('\n');
    QCOMPARE(lines.last(), QByteArray());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(lines[i], &error);
        QVERIFY2(json.isObject(), qPrintable(error.errorString()));
    }
    QCOMPARE(QString::fromUtf8(r.out), QString::fromUtf8(expected));
}

void tst_ListronRtf::resaveKeepsTextAndRuns_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("rtf") << fixture("formatted-runs.rtf");
    QTest::newRow("rtf-with-picture-and-specials") << fixture("breaks-tab-picture-unicode.rtf");
    QTest::newRow("rtf-with-tables-lists-pictures-fields") << fixture("tables-lists-pictures-fields.rtf");
    QTest::newRow("plain-text") << fixture("plain-cp1251-mixed-line-ends.txt");
}

void tst_ListronRtf::resaveKeepsTextAndRuns()
{
    QFETCH(QString, file);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The name ends in .txt on purpose of the check below: the output must be RTF whatever the
    // target is called. Reading it back must also go by the content, or the text command would
    // print the RTF markup.
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));

    const Result r = runTool({QStringLiteral("resave"), file, saved});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray());
    QFile f(saved);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith("{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1"));

    // The source's own output serves as the expectation, so this test needs no stored results. The
    // runs command also catches lost formatting, which the text alone would not show.
    for (const char *command : {"text", "runs"}) {
        const Result before = runTool({QLatin1String(command), file});
        const Result after = runTool({QLatin1String(command), saved});
        QCOMPARE(after.exitCode, 0);
        QCOMPARE(QString::fromUtf8(after.out), QString::fromUtf8(before.out));
    }
}

void tst_ListronRtf::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("workingDir");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("exitCode");

    // A relative name is reported in full, joined to the working directory. The process sees that
    // directory with symbolic links resolved, hence canonicalPath() in the expected message.
    const QString tmp = QDir::tempPath();
    QTest::newRow("missing-file-made-absolute")
        << QStringList{QStringLiteral("text"), QStringLiteral("no-such-file.rtf")} << tmp
        << QStringLiteral("Cannot open file \"%1/no-such-file.rtf\". No such file or directory.\n").arg(QDir(tmp).canonicalPath())
        << 1;
    QTest::newRow("missing-file-runs")
        << QStringList{QStringLiteral("runs"), QStringLiteral("/nonexistent/x.rtf")} << QString()
        << QStringLiteral("Cannot open file \"/nonexistent/x.rtf\". No such file or directory.\n") << 1;
    // The message shows the path in its cleaned form, so the expected one is cleaned too in case
    // the build's data path contains something like "..".
    QTest::newRow("directory-to-open")
        << QStringList{QStringLiteral("text"), QStringLiteral(LISTRON_TEST_DATA)} << QString()
        << QStringLiteral("Cannot open file \"%1\". Is a directory.\n").arg(QDir::cleanPath(QStringLiteral(LISTRON_TEST_DATA)))
        << 1;
    // The source is a good document here, so the failure can only come from the target, whose
    // directory does not exist.
    QTest::newRow("target-that-cannot-be-created")
        << QStringList{QStringLiteral("resave"), fixture("formatted-runs.rtf"), QStringLiteral("/nonexistent/out.rtf")}
        << QString() << QStringLiteral("Cannot create file \"/nonexistent/out.rtf\". No such file or directory.\n") << 1;
    // Wrong arguments print this text and exit with 2, while a file that cannot be opened or
    // created exits with 1, so scripts can tell the two apart.
    const QString usage = QStringLiteral("usage: listron-rtf text FILE\n"
                                         "       listron-rtf runs FILE\n"
                                         "       listron-rtf resave IN OUT\n"
                                         "Try 'listron-rtf --help' for more information.\n");
    const QString doc = fixture("formatted-runs.rtf");
    QTest::newRow("unknown-command-is-a-usage-error") << QStringList{QStringLiteral("print"), doc} << QString() << usage << 2;
    QTest::newRow("no-command") << QStringList{} << QString() << usage << 2;
    QTest::newRow("command-without-its-file") << QStringList{QStringLiteral("runs")} << QString() << usage << 2;
    QTest::newRow("resave-without-its-target") << QStringList{QStringLiteral("resave"), doc} << QString() << usage << 2;
    QTest::newRow("one-file-too-many") << QStringList{QStringLiteral("text"), doc, doc} << QString() << usage << 2;
    // An unknown option is named on a line of its own in front of the usage text.
    QTest::newRow("unknown-option-named")
        << QStringList{QStringLiteral("--bogus"), QStringLiteral("text"), doc} << QString()
        << QStringLiteral("listron-rtf: Unknown option 'bogus'.\n") + usage << 2;
}

void tst_ListronRtf::errors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, workingDir);
    QFETCH(QString, message);
    QFETCH(int, exitCode);
    const Result r = runTool(args, workingDir);
    QCOMPARE(QString::fromLocal8Bit(r.err), message);
    QCOMPARE(r.exitCode, exitCode);
    // A failed command must leave standard output empty, so that nothing is mistaken for a result
    // further down a pipe.
    QCOMPARE(r.out, QByteArray());
}

void tst_ListronRtf::fullOutputIsAFailure()
{
    // On Linux every write to this device fails as if the disk were full; systems without it skip
    // the test.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    // runTool() collects standard output through a pipe, which accepts the data, so the process is
    // set up here with the device as its output.
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start(QStringLiteral(LISTRON_BIN_DIR "/listron-rtf"), {QStringLiteral("text"), fixture("formatted-runs.rtf")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(p.readAllStandardError(), QByteArray("listron-rtf: cannot write to standard output\n"));
}

void tst_ListronRtf::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("pattern");

    // Answered even with a document named too, and with no display.
    const QString help = QStringLiteral("^Usage: \\S*listron-rtf \\[options\\] command FILE \\[OUT\\]\n(.|\n)*"
                                        "  text FILE (.|\n)*  runs FILE (.|\n)*  resave IN OUT (.|\n)*--version");
    // In the pattern a dot does not match a line end, so (.|\n)* is what spans lines. It also
    // fixes the order in which the commands must be listed, and \S* lets a path stand before the
    // program's name.
    QTest::newRow("long-help") << QStringList{QStringLiteral("--help")} << help;
    QTest::newRow("short-help-before-a-command") << QStringList{QStringLiteral("-h"), QStringLiteral("text"), fixture("formatted-runs.rtf")} << help;
    // Anchored at both ends: the name, three numbers and one line end are the whole output.
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << QStringLiteral("^listron-rtf \\d+\\.\\d+\\.\\d+\n$");
    QTest::newRow("short-version") << QStringList{QStringLiteral("-v")} << QStringLiteral("^listron-rtf \\d+\\.\\d+\\.\\d+\n$");
}

void tst_ListronRtf::helpAndVersion()
{
    QFETCH(QStringList, args);
    QFETCH(QString, pattern);
    // Run without a display for every row, so help and version must not depend on one.
    const Result r = runTool(args, QString(), true);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exitCode, 0);
    const QString out = QString::fromLocal8Bit(r.out);
    QVERIFY2(QRegularExpression(pattern).match(out).hasMatch(), qPrintable(out));
}

// The tool starts with the signal's default action, as from a shell that never heard of it; it is
// the tool's own business to make the oversized write fail instead of killing it.
void tst_ListronRtf::resaveBeyondFileSizeLimitFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.txt"));
    const QString out = dir.filePath(QStringLiteral("old.rtf"));
    const QByteArray old = "{\\rtf1\\ansi the previous document}";
    // 20000 characters cannot fit under the limit of 4096 bytes set below, so the save is bound to
    // fail.
    QVERIFY(testing::writeBytes(in, QByteArray(20000, 'z')));
    // The target already holds a document, which the failed save must leave as it was.
    QVERIFY(testing::writeBytes(out, old));

    QProcess p;
    p.setProgram(QStringLiteral(LISTRON_BIN_DIR "/listron-rtf"));
    p.setArguments({QStringLiteral("resave"), in, out});
    // Runs in the child after the fork and before the program starts, so the limit applies to the
    // program alone and the test can still write its own files. Only calls that are allowed
    // between fork and exec belong here.
    p.setChildProcessModifier([] {
        // An ignored signal stays ignored in a newly started program. Without this reset, a test
        // runner that ignores it would hide whether the program deals with it.
        std::signal(SIGXFSZ, SIG_DFL);
        // Soft and hard limit are equal, so an ordinary process cannot raise the soft one again.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    p.start();
    QVERIFY2(p.waitForFinished(60000), "listron-rtf did not finish within a minute");
    // Being ended by the signal would show as a crash exit; the program has to get past the failed
    // write and report it.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.readAllStandardError(), QByteArray("Failed to Save Stream.\n"));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(testing::readBytes(out), old);
    // Hidden files are listed too, so a partly written temporary file left beside the target would
    // fail the test. The list is sorted by name, which gives the expected order.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("in.txt"), QStringLiteral("old.rtf")}));
}

LISTRON_TEST_GUILESS_MAIN(tst_ListronRtf)
#include "tst_listron_rtf.moc"
