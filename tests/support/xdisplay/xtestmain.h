#pragma once

#include "tests/support/testhome.h"
#include "tests/support/xdisplay/xserver.h"

#include <QApplication>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>

namespace testsupport {

struct XTestOptions
{
    // A system-tray host docked on the screen, for tests of the tray icon.
    bool trayHost = false;
    // The application's name, which Qt Quick windows take as their title; kept when empty.
    QString applicationName;
};

// The main function of a test of windows: a private home, a virtual X server
// the application shows its windows on, and the test object made with it.
template <typename Test>
int runOnXServer(int argc, char* argv[], const XTestOptions& options = {})
{
    TestHome home;
    XServer x;
    if (!x.start()) {
        std::fprintf(stderr, "No X server: %s\n", qPrintable(x.error()));
        return 1;
    }
    if (options.trayHost && !x.startTrayHost()) {
        std::fprintf(stderr, "No tray host: %s\n", qPrintable(x.error()));
        return 1;
    }
    qputenv("DISPLAY", x.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (!options.applicationName.isEmpty())
        QCoreApplication::setApplicationName(options.applicationName);
    Test test(x);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

} // namespace testsupport
