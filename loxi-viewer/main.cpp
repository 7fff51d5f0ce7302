/*
 * Starts the viewer. It names the main thread, installs the log writer, logs the command line and
 * versions, and refuses to run without an argument. It then builds MainApplication, loads the
 * English translation from resources and starts the application. The event loop runs until quit,
 * and its exit code is logged and returned.
 */
#include "common/constants/productconstants.h"
#include "common/log/logwriter.h"
#include "loxi-viewer/mainapplication.h"

#include <QDebug>
#include <QStringList>
#include <QThread>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QThread::currentThread()->setObjectName(QStringLiteral("main_thread"));
    // Desktops group the viewer's windows with the controller's by this name.
    QGuiApplication::setDesktopFileName(APP_USER_MODEL_ID);
    LogWriter::install(VIEWER_LOG_FILE_NAME);

    QStringList commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine.append(QString::fromLocal8Bit(argv[i]));
    qInfo().noquote() << "Command line: " + commandLine.join(QLatin1Char(' '));
    qInfo().noquote() << "PRODUCT_VERSION: " + PRODUCT_VERSION;
    qInfo().noquote() << "PROTOCOL_VERSION: " + QString::number(0);
    // The first argument is the session id that MainApplication::start reads. Without it the
    // viewer exits with 1 before any window exists.
    if (argc < 2) {
        qCritical() << "Argument not specified!";
        return 1;
    }

    MainApplication app(argc, argv);
    QTranslator translator;
    if (!translator.load(QStringLiteral("Ombrel-en"), QStringLiteral(":/translations/")))
        qDebug() << "resource not found" << ":/translations/Ombrel-en.qm";
    if (!QCoreApplication::installTranslator(&translator))
        qDebug() << "translator not installed";
    // Handles pending events, such as the language change posted by installing the translator,
    // before start builds the window and opens the IPC link.
    QCoreApplication::processEvents();
    app.start(QString());

    const int code = MainApplication::exec();
    qInfo().noquote() << "End of the program with code " + QString::number(code);
    return code;
}
