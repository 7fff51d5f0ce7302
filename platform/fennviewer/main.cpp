// FennViewer: the older viewer, as a small program of our own. Started by the
// controller with the session uuid as its only argument; it connects back on
// the controller's local port (KESTRANE_IPC_PORT, else 21285). Setting
// FENN_VIEWER_AUTH=failed makes it report a failed sign-in to the device.
#include "fennviewerstandin.h"

#include <QApplication>
#include <QDebug>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2 || arguments.at(1).isEmpty()) {
        qCritical("FennViewer: no session given");
        return 1;
    }
    bool ok = false;
    const uint port = qEnvironmentVariableIsSet("KESTRANE_IPC_PORT")
                          ? qEnvironmentVariable("KESTRANE_IPC_PORT").toUInt(&ok)
                          : 21285;
    if (qEnvironmentVariableIsSet("KESTRANE_IPC_PORT") && (!ok || port == 0 || port > 65535)) {
        qCritical("FennViewer: KESTRANE_IPC_PORT is not a port number");
        return 1;
    }
    FennViewerStandIn viewer(arguments.at(1), quint16(port),
                             qEnvironmentVariable("FENN_VIEWER_AUTH") != QLatin1String("failed"));
    QObject::connect(&viewer, &FennViewerStandIn::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    viewer.start();
    return app.exec();
}
