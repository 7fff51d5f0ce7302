// Feeds the viewer's command handling with what a controller could send: each
// line of the input is one message. The viewer keeps its state from one input
// to the next, as it would over one long conversation, and must stay within
// its states and wait lengths whatever arrives.

#include "loxi-viewer/mainapplication.h"

#include <QTcpServer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace {

MainApplication* g_app = nullptr;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Q_UNUSED(argc)
    qInstallMessageHandler(quiet);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    {
        // A port nobody listens on: the viewer finds no controller and goes on alone.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        qputenv("KESTRANE_IPC_PORT", QByteArray::number(probe.serverPort()));
    }
    static int appArgc = 2;
    static char sessionId[] = "0123456789abcdef0123456789abcdef";
    static char* appArgv[] = {(*argv)[0], sessionId, nullptr};
    g_app = new MainApplication(appArgc, appArgv);
    g_app->setQuitOnLastWindowClosed(false);
    g_app->start(QString());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    for (const QString& line : input.split(QLatin1Char('\n')))
        g_app->sltReceiveMessage(line);

    if (g_app->state() < MainApplication::Idle || g_app->state() > MainApplication::Disconnected)
        std::abort();
    if (const QTimer* timer = g_app->waitTimer()) {
        const auto length = timer->intervalAsDuration();
        if (length < std::chrono::seconds(1) || length > MainApplication::LONGEST_APPROVAL_WAIT)
            std::abort();
    }
    return 0;
}
