#pragma once

#include <QList>
#include <QtGlobal>

namespace common::network {

// Qt's HTTP client keeps Nagle's algorithm on and writes a request's body
// after its header, in a later pass of its thread: on a connection kept open
// from an earlier request, the body then waits for the server's delayed
// acknowledgement of the header (40 ms on Linux, 200 ms on Windows) before it
// leaves. Qt does not hand out its sockets, so these find them by their peer.

// The TCP sockets of this process connected to a peer on this port.
QList<int> tcpConnectionsTo(quint16 peerPort);
// Turns Nagle's algorithm off on each of them; returns how many were switched.
int sendWithoutDelayTo(quint16 peerPort);

} // namespace common::network
