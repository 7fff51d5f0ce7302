/*
 * Shared JSON keys and error texts for the STUN and TURN test results, along with the default port
 * and the busy reply. Inline variables give one instance of each string across all translation
 * units.
 */
#pragma once

#include <QJsonObject>
#include <QString>

// Keys and texts of the result objects of STUN and TURN tests.
namespace loxistun {

// Every result built by the sessions carries this key; an empty string there stands for no error.
inline const QString KEY_ERROR = QStringLiteral("error");
inline const QString KEY_LOG = QStringLiteral("log");
inline const QString KEY_STUN_HOST = QStringLiteral("stunHost");
inline const QString KEY_STUN_PORT = QStringLiteral("stunPort");
inline const QString KEY_MAPPED_HOST = QStringLiteral("mappedHost");
inline const QString KEY_MAPPED_PORT = QStringLiteral("mappedPort");
inline const QString KEY_TURN_HOST = QStringLiteral("turnHost");
inline const QString KEY_TURN_PORT = QStringLiteral("turnPort");
inline const QString KEY_TURN_RELAYED_HOST = QStringLiteral("turnRelayedHost");
inline const QString KEY_TURN_RELAYED_PORT = QStringLiteral("turnRelayedPort");

inline const QString ERROR_BUSY = QStringLiteral("busy");
// The text ends in a colon and a space, so it reads as a prefix for the text that is appended
// after it.
inline const QString ERROR_BAD_IP = QStringLiteral("bad ip: ");
inline const QString ERROR_STUN_BIND_FAIL = QStringLiteral("stun bind fail");
inline const QString ERROR_CONNECT_FAIL = QStringLiteral("connect fail");
inline const QString ERROR_CONNECT_TIMEOUT = QStringLiteral("connect timeout");
// Used when a success signal arrives while the session holds no resolver.
inline const QString ERROR_EMPTY_RESOLVER = QStringLiteral("unexpected empty Resolver");
inline const QString ERROR_EMPTY_ALLOCATOR = QStringLiteral("unexpected empty Allocator");

// 3478 is the standard STUN and TURN port, the same default that resolve() and allocate() use.
inline constexpr quint16 DEFAULT_PORT = 3478;

// The answer to a test asked for while one of its kind runs.
inline void makeBusyResponse(QJsonObject& result)
{
    // Only the error key is written; any other keys in result are left as they were.
    result[KEY_ERROR] = ERROR_BUSY;
}

} // namespace loxistun
