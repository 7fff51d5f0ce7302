#pragma once

#include <QString>
#include <QStringList>

// Which entries of a server list parseIceServers takes; a bit set.
enum IceServerKind
{
    IceServerStun = 1,
    IceServerTurn = 2,
};

// Appends the URLs of the accepted entries of a comma-separated STUN/TURN list
// ("stun:host:port", "turn:host:port+[user|password]", "turns:..."): "stun://host:port",
// "turn://user:password@host:port". False only for an empty list; the list is not cleared.
bool parseIceServers(QStringList& urls, int kinds, const QString& servers);

// The same URLs as logs and telemetry may show them: each password, of a TURN
// entry or one written into a STUN server's address, is masked. Built from the
// entries' parts, so no user name or server, however written, can carry a
// password out.
QStringList maskedIceServers(int kinds, const QString& servers);
