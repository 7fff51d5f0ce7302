/*
 * Builds what a takeover sends to a device: its full agent address, where the stored login's
 * company and domain win over the signed-in ones, and the requester's name.
 */
#include "assistant/takeover/deviceaddress.h"

#include "xmpp/client/loxixmppclientaccount.h"
#include "xmpp/client/loxixmppclientpointinfo.h"

namespace takeover {

QString deviceJid(const QString& loginOnXmpp, const QString& token, int osType, const QString& companyKey,
                  const QString& portalDomain)
{
    const LoxiXmppClientPointInfo stored(loginOnXmpp);
    LoxiXmppClientPointInfo point;
    point.user = token;
    point.company = stored.company.isEmpty() ? companyKey : stored.company;
    point.domain = stored.domain.isEmpty() ? portalDomain : stored.domain;
    point.port = 5222;
    point.clientType = LoxiXmppClientPointInfo::ClientAgent;
    point.resource = clientResourceName(osType);
    return LoxiXmppClientAccount(point).fullJid;
}

QString morvaUserName(const QString& displayName, const QString& hostName, const QString& userName)
{
    if (!displayName.isEmpty())
        return displayName;
    // With no display name, host "PC1" and user "ann" give "usr: pc1/ann"; only the host is
    // lowered.
    return QStringLiteral("%1: %2/%3").arg(QStringLiteral("usr"), hostName.toLower(), userName);
}

} // namespace takeover
