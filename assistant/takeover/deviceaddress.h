#pragma once

#include <QString>

namespace takeover {

// The full address of a device's desktop agent: the token, the company and
// domain of its stored XMPP login (the signed-in company and the portal domain
// where the login has none), and the agent resource of its system.
QString deviceJid(const QString& loginOnXmpp, const QString& token, int osType, const QString& companyKey,
                  const QString& portalDomain);

// The technician as the device shows them: the display name, or
// "usr: <host>/<user>" when there is none.
QString morvaUserName(const QString& displayName, const QString& hostName, const QString& userName);

} // namespace takeover
