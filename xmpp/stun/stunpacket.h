#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QXmppStun.h>

#include <optional>

namespace loxistun {

// Datagrams of four bytes or more whose top two bits are 01 carry TURN channel
// data, not STUN: they are never decoded.
bool isChannelData(const QByteArray& datagram);

// A STUN message decoded without a key (no integrity check); nothing for
// channel data or a datagram that does not decode (errors says why).
std::optional<QXmppStunMessage> decodeAnswer(const QByteArray& datagram, QStringList* errors);

// The long-term credential key: MD5 of "user:realm:password" in UTF-8.
QByteArray longTermKey(const QString& user, const QString& realm, const QString& password);

// Twelve random bytes.
QByteArray newTransactionId();

} // namespace loxistun
