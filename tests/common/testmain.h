#pragma once

// main() for tests that need the program's application object (title, default exception
// handler, translations) rather than a bare QApplication.

#include "common/testrun.h"
#include "platform/tapplication.h"

#include <QTest>

#define LISTRON_TEST_MAIN(TestObject)                                                              \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);                                     \
        TApplication application(argc, argv);                                                      \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return testing::exec(&test, argc, argv);                                                   \
    }
