#include "loxi-viewer/endpointaddress.h"

#include "common/protocol/protocolconstants.h"

#include <QRegularExpression>

namespace {

// Every repetition stops at a character it cannot take, so possessive forms
// accept what the greedy ones would and the match stays linear on any text.
const QRegularExpression& addressPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A([0-9A-Fa-f]{32})\\.([^@]++)@([^. /]++)\\.([^/]+)/?\\s*\\z"));
    return pattern;
}

} // namespace

bool EndpointAddress::parse(const QString& text)
{
    QString rest;
    for (const QString& scheme : {protocol::FENN, protocol::QEL}) {
        const QString prefix = scheme + QStringLiteral("://");
        if (text.startsWith(prefix)) {
            rest = text.mid(prefix.size());
            break;
        }
    }
    if (rest.isNull())
        return false;
    const QRegularExpressionMatch match = addressPattern().match(rest);
    if (!match.hasMatch())
        return false;
    source = text;
    deviceId = match.captured(1);
    resource = match.captured(2);
    hostLabel = match.captured(3);
    domain = match.captured(4);
    return true;
}

QString EndpointAddress::bareJid() const
{
    return deviceId + QLatin1Char('.') + hostLabel + QLatin1Char('@') + domain;
}
