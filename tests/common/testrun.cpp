#include "common/testrun.h"

#include "common/modal.h"

#include <QFile>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cstdio>
#include <memory>
#include <utility>

namespace testing {

namespace {

// "-except a,b" runs every test function but a and b, so that ctest can run a program's slow
// functions as tests of their own beside the rest (tests/CMakeLists.txt). QtTest has no such
// option; the remaining functions are named on the command line instead. False when a name
// given is not a test function, so that a renamed function is not silently run twice.
bool exceptFunctions(const QObject *test, QStringList &args)
{
    const qsizetype at = args.indexOf(QStringLiteral("-except"));
    if (at < 0)
        return true;
    if (at + 1 >= args.size()) {
        std::fprintf(stderr, "-except needs a comma-separated list of test functions\n");
        return false;
    }
    const QStringList excepted = args[at + 1].split(QLatin1Char(','), Qt::SkipEmptyParts);
    args.remove(at, 2);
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
    for (const QString &name : excepted) {
        if (!functions.contains(name)) {
            std::fprintf(stderr, "-except: %s is not a test function\n", qPrintable(name));
            return false;
        }
    }
    for (const QString &name : std::as_const(functions))
        if (!excepted.contains(name))
            args << name;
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
