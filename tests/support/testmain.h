#pragma once

#include "tests/support/testhome.h"

#include <QTest>

// Like QTEST_GUILESS_MAIN / QTEST_MAIN, but the test process first gets a
// private home (HOME and XDG folders), so that settings, logs and runtime
// files of one test never meet another's or the user's.
#define KESTRANE_TEST_MAIN_WITH(AppClass, TestObject)                                                       \
    int main(int argc, char* argv[])                                                                         \
    {                                                                                                        \
        testsupport::TestHome home;                                                                          \
        AppClass app(argc, argv);                                                                            \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }

#define KESTRANE_TEST_MAIN(TestObject) KESTRANE_TEST_MAIN_WITH(QCoreApplication, TestObject)
