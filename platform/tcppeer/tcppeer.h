#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <optional>

namespace platform::tcppeer {

// One end of a TCP connection.
struct Endpoint
{
    QHostAddress address;
    quint16 port = 0;
};

// The user id owning the socket whose local end is 'local' and whose remote
// end is 'remote', read from one table in the format of /proc/net/tcp or
// /proc/net/tcp6. Nothing when no row matches; rows that do not parse are
// skipped. Runs in time linear in the size of the table.
std::optional<uint> socketOwner(const QByteArray& table, const Endpoint& local, const Endpoint& remote);

// The user id of the process on the other end of a connection to this
// machine: 'peer' is that process's end (the address and port this process
// sees it from), 'self' this process's end. Looked up in the kernel's TCP
// tables; nothing when the peer's socket is not there (it closed, or lives
// in another network namespace).
std::optional<uint> loopbackPeerUid(const Endpoint& peer, const Endpoint& self);

} // namespace platform::tcppeer
