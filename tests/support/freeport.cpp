/*
 * Finds loopback ports by letting the system choose one for a short-lived listener. freeTcpUdpPort
 * repeats this up to 100 times until UDP can also bind the same number.
 */
#include "tests/support/freeport.h"

#include <QTcpServer>
#include <QUdpSocket>

namespace testsupport {

quint16 freeTcpPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        qFatal("no free TCP port: %s", qPrintable(server.errorString()));
    return server.serverPort();
}

quint16 freeTcpUdpPort()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const quint16 port = freeTcpPort();
        QUdpSocket udp;
        if (udp.bind(QHostAddress::LocalHost, port))
            return port;
    }
    qFatal("no port free for both TCP and UDP");
}

} // namespace testsupport
