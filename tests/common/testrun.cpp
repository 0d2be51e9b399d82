#include "common/testrun.h"

#include "common/modal.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cstdio>
#include <memory>

namespace testing {

int exec(QObject *test, int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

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
