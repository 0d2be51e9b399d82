#pragma once

// main() of every test program. QtTest exits with 0 when tests were skipped, so ctest would
// report a program that skipped something as passed; these mains exit with skippedExitCode
// instead when nothing failed and something was skipped (tests/CMakeLists.txt gives the rule).

#include <QApplication>
#include <QCoreApplication>
#include <QObject>
#include <QTest>

namespace testing {

/// The exit code of a test program in which nothing failed and at least one test function or
/// data row was skipped; ctest's SKIP_RETURN_CODE.
inline constexpr int skippedExitCode = 77;

/// Runs the test functions of test as QTest::qExec does, with the same output; returns the
/// number of failures (never skippedExitCode), else skippedExitCode when something was skipped,
/// else 0.
int exec(QObject *test, int argc, char *argv[]);

} // namespace testing

#define LISTRON_TEST_WIDGETS_MAIN(TestObject)                                                      \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);                                     \
        QApplication application(argc, argv);                                                      \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return testing::exec(&test, argc, argv);                                                   \
    }

#define LISTRON_TEST_GUILESS_MAIN(TestObject)                                                      \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        QCoreApplication application(argc, argv);                                                  \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return testing::exec(&test, argc, argv);                                                   \
    }
