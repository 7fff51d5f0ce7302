/*
 * Finds this process's TCP sockets by listing /proc/self/fd and checking each descriptor's socket
 * type and peer port, then sets TCP_NODELAY on them. Matching goes by port only, so connections to
 * any host on that port are included.
 */
#include "common/network/tcplowdelay.h"

#include <QDir>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace common::network {

namespace {

bool isTcpTo(int descriptor, quint16 peerPort)
{
    int type = 0;
    socklen_t length = sizeof type;
    // Descriptors that are not sockets fail getsockopt and are skipped, as are sockets that are
    // not stream sockets.
    if (::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return false;
    sockaddr_storage peer{};
    length = sizeof peer;
    // A socket with no connected peer is skipped.
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return false;
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port) == peerPort;
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port) == peerPort;
    return false;
}

} // namespace

QList<int> tcpConnectionsTo(quint16 peerPort)
{
    QList<int> found;
    const QStringList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : descriptors) {
        bool number = false;
        const int descriptor = name.toInt(&number);
        if (number && isTcpTo(descriptor, peerPort))
            found.append(descriptor);
    }
    return found;
}

int sendWithoutDelayTo(quint16 peerPort)
{
    int switched = 0;
    const int on = 1;
    for (const int descriptor : tcpConnectionsTo(peerPort)) {
        // A failed setsockopt is not reported; it is only left out of the count.
        if (::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0)
            ++switched;
    }
    return switched;
}

} // namespace common::network
