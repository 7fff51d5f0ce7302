/*
 * Small helpers for STUN over UDP: telling channel data apart from STUN, decoding an answer
 * without an integrity check, deriving the long-term key and making transaction ids.
 */
#include "xmpp/stun/stunpacket.h"

#include <QCryptographicHash>
#include <QXmppUtils.h>

namespace loxistun {

bool isChannelData(const QByteArray& datagram)
{
    // STUN messages start with the bits 00. A first byte from 0x40 to 0x7F, for example 0x40 &
    // 0xC0 = 0x40, marks channel data.
    return datagram.size() >= 4 && (quint8(datagram.at(0)) & 0xC0) == 0x40;
}

std::optional<QXmppStunMessage> decodeAnswer(const QByteArray& datagram, QStringList* errors)
{
    if (isChannelData(datagram))
        return std::nullopt;
    QXmppStunMessage message;
    // An empty key means message integrity is not checked while decoding.
    if (!message.decode(datagram, QByteArray(), errors))
        return std::nullopt;
    return message;
}

QByteArray longTermKey(const QString& user, const QString& realm, const QString& password)
{
    return QCryptographicHash::hash((user + QLatin1Char(':') + realm + QLatin1Char(':') + password).toUtf8(),
                                    QCryptographicHash::Md5);
}

QByteArray newTransactionId()
{
    // Twelve bytes is the 96-bit transaction ID size of STUN.
    return QXmppUtils::generateRandomBytes(12);
}

} // namespace loxistun
