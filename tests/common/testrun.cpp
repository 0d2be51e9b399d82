#include "common/testrun.h"

#include "common/modal.h"

#include <QFile>
#include <QHash>
#include <QMetaMethod>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cstdio>
#include <memory>
#include <utility>

namespace testing {

namespace {

// The data tags of function, as "-datatags" lists them: QtTest prints them and exits, so the
// program asks a second run of itself.
bool dataTags(const QObject *test, const QString &function, QStringList &tags)
{
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-datatags")});
    if (!run.waitForFinished(120000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        std::fprintf(stderr, "-except: the data tags of %s could not be listed\n", qPrintable(function));
        return false;
    }
    const QString prefix = QString::fromLatin1(test->metaObject()->className()) + u' ' + function + u' ';
    for (const QByteArray &line : run.readAllStandardOutput().split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(prefix))
            tags << text.mid(prefix.size());
    }
    return true;
}

// "-except a,b" runs every test function but a and b, so that ctest can run a program's slow
// functions as tests of their own beside the rest (tests/CMakeLists.txt). "-except a:tag"
// (given whole, as a tag may hold commas; the option may be repeated) leaves out one data row
// of a and runs its other rows. "-within a,b" runs only a and b, less what -except leaves out.
// QtTest has no such options; the remaining functions and rows are named on the command line
// instead. False when a name given is not a test function or a tag not one of its rows, so that
// a renamed function or row is not silently run twice.
bool exceptFunctions(const QObject *test, QStringList &args)
{
    QStringList excepted, within;
    QHash<QString, QStringList> exceptedRows;
    for (const QString option : {QStringLiteral("-except"), QStringLiteral("-within")}) {
        for (qsizetype at; (at = args.indexOf(option)) >= 0;) {
            if (at + 1 >= args.size()) {
                std::fprintf(stderr, "%s needs a comma-separated list of test functions, or function:tag\n",
                             qPrintable(option));
                return false;
            }
            const QString given = args[at + 1];
            args.remove(at, 2);
            const qsizetype colon = given.indexOf(u':');
            if (option == QLatin1String("-within"))
                within << given.split(QLatin1Char(','), Qt::SkipEmptyParts);
            else if (colon >= 0)
                exceptedRows[given.left(colon)] << given.mid(colon + 1);
            else
                excepted << given.split(QLatin1Char(','), Qt::SkipEmptyParts);
        }
    }
    if (excepted.isEmpty() && exceptedRows.isEmpty() && within.isEmpty())
        return true;
    static const QStringList fixtures{QStringLiteral("initTestCase"), QStringLiteral("cleanupTestCase"),
                                      QStringLiteral("init"), QStringLiteral("cleanup")};
    QStringList functions;
    const QMetaObject *meta = test->metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QString name = QString::fromLatin1(method.name());
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private
            || method.parameterCount() != 0 || name.endsWith(QLatin1String("_data"))
            || fixtures.contains(name))
            continue;
        functions << name;
    }
    for (const QString &name : excepted + exceptedRows.keys() + within) {
        if (!functions.contains(name)) {
            std::fprintf(stderr, "-except: %s is not a test function\n", qPrintable(name));
            return false;
        }
    }
    const qsizetype given = args.size();
    for (const QString &name : std::as_const(functions)) {
        if (excepted.contains(name) || (!within.isEmpty() && !within.contains(name)))
            continue;
        const auto rows = exceptedRows.constFind(name);
        if (rows == exceptedRows.cend()) {
            args << name;
            continue;
        }
        QStringList tags;
        if (!dataTags(test, name, tags))
            return false;
        for (const QString &tag : *rows) {
            if (!tags.contains(tag)) {
                std::fprintf(stderr, "-except: %s is not a data row of %s\n", qPrintable(tag), qPrintable(name));
                return false;
            }
        }
        for (const QString &tag : std::as_const(tags))
            if (!rows->contains(tag))
                args << name + u':' + tag;
    }
    // With no function named, QtTest would run them all.
    if (args.size() == given) {
        std::fprintf(stderr, "-except and -within leave nothing to run\n");
        return false;
    }
    return true;
}

} // namespace

int exec(QObject *test, int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (!exceptFunctions(test, args))
        return 1;

    // A second logger writes TAP to a file of our own, where skips are marked line by line; the
    // one the caller asked for (plain text on stdout unless they gave -o) stays as it was.
    QTemporaryFile tap;
    const bool logged = tap.open();
    if (logged) {
        tap.close();
        QStringList extra{QStringLiteral("-o"), tap.fileName() + QStringLiteral(",tap")};
        if (!args.contains(QStringLiteral("-o")))
            extra << QStringLiteral("-o") << QStringLiteral("-,txt");
        for (qsizetype i = 0; i < extra.size(); ++i)
            args.insert(1 + i, extra[i]);
    } else {
        std::fprintf(stderr, "cannot create a file to log to; a skip will show as a pass\n");
    }

    std::unique_ptr<UnansweredModalGuard> guard;
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        guard = std::make_unique<UnansweredModalGuard>();
    const int failures = QTest::qExec(test, args);
    guard.reset();
    if (failures != 0)
        return failures == skippedExitCode ? failures + 1 : failures;
    if (!logged || !tap.open())
        return 0;
    static const QRegularExpression skip(QStringLiteral("^ok \\d+ - (.*) # SKIP(.*)$"),
                                         QRegularExpression::MultilineOption);
    int skipped = 0;
    for (auto it = skip.globalMatch(QString::fromUtf8(tap.readAll())); it.hasNext(); it.next())
        ++skipped;
    if (skipped == 0)
        return 0;
    std::printf("%d test function(s) or row(s) skipped: the program reports itself as skipped\n", skipped);
    return skippedExitCode;
}

} // namespace testing
