// Child process of tst_logwriter: installs the log writer the way a program's
// main does and logs one scenario.
//   logscenario lines    every kind of line, ending in a fatal message
//   logscenario threads  8 threads logging at once
//   logscenario driven   commands from stdin: "log TEXT", "tick" (wait for the
//                        next re-read), "quit"; answers "ok" / "ticked"
#include "common/constants/productconstants.h"
#include "common/log/logwriter.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(jsCategory, "js")
Q_LOGGING_CATEGORY(qmlCategory, "qml")
Q_LOGGING_CATEGORY(otherCategory, "jsx")

void answer(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

[[noreturn]] void logLines()
{
    qDebug("debug line");
    qWarning("warning line");
    qCritical("critical line");
    qInfo("info line");
    qCWarning(jsCategory, "js line");
    qCWarning(qmlCategory, "qml line");
    qCWarning(otherCategory, "other category line");
    QMessageLogger("C:\\src\\common\\logwriter", 42, "void Windows::path()").warning("windows path line");
    QMessageLogger("src/unix/file.cpp", 0, "void no::line()").warning("no line number line");
    std::unique_ptr<QThread> named(QThread::create([] { qWarning("named thread line"); }));
    named->setObjectName(QStringLiteral("NetworkLogSender_Thread"));
    named->start();
    named->wait();
    qFatal("fatal line");
}

void logFromThreads()
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int n = 0; n < 200; ++n) {
                // Some lines are far longer than a pipe or stdio buffer.
                const int length = n % 50 == 0 ? 20000 : (n * 37 + t * 11) % 300;
                const QString payload(length, QLatin1Char(char('a' + t)));
                qWarning("T%d N%d L%d %s", t, n, length, qPrintable(payload));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
}

void runDriven(QCoreApplication& app)
{
    LogWriter::instance()->startTimer();
    std::thread reader([&app] {
        std::string command;
        while (std::getline(std::cin, command)) {
            const QString text = QString::fromStdString(command);
            QMetaObject::invokeMethod(&app, [&app, text] {
                if (text.startsWith(QLatin1String("log "))) {
                    qInfo("%s", qPrintable(text.mid(4)));
                    answer("ok");
                } else if (text == QLatin1String("tick")) {
                    // Connected after the writer's own slot, so it runs once the re-read is done.
                    auto connection = std::make_shared<QMetaObject::Connection>();
                    *connection = QObject::connect(LogWriter::instance()->timer(), &QTimer::timeout, &app,
                                                   [connection] {
                                                       QObject::disconnect(*connection);
                                                       answer("ticked");
                                                   });
                } else {
                    app.quit();
                }
            });
            if (command == "quit")
                return;
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit);
    });
    app.exec();
    reader.join();
}

} // namespace

int main(int argc, char* argv[])
{
    LogWriter::install(CONTROLLER_LOG_FILE_NAME);
    QCoreApplication app(argc, argv);
    const QString scenario = app.arguments().value(1);
    if (scenario == QLatin1String("lines"))
        logLines();
    if (scenario == QLatin1String("threads"))
        logFromThreads();
    else if (scenario == QLatin1String("driven"))
        runDriven(app);
    else
        return 2;
    return 0;
}
