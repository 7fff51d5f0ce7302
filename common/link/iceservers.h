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

// A server URL as logs and telemetry may show it: everything from the first
// ":" after "scheme://" (or, without the "//", after the start) to the last
// "@" is masked. That covers a TURN password, one written into a server's
// address, and both at once, whatever characters the user names or passwords
// hold (a user name with a ":" in it loses the rest to the mask); any reader
// of the result finds a mask, or nothing, where it looks for a password.
QString maskedIceServerUrl(const QString& url);

// The URLs parseIceServers makes, each through maskedIceServerUrl.
QStringList maskedIceServers(int kinds, const QString& servers);
