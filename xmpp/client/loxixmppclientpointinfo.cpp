/*
 * Builds an endpoint from a JID string by splitting off the resource, the domain and a node of the
 * form user.company. It then classifies the client from prefixes of the whole JID or of the
 * resource.
 */
#include "xmpp/client/loxixmppclientpointinfo.h"

using namespace loxixmpp;

LoxiXmppClientPointInfo::LoxiXmppClientPointInfo(const QString& jid)
{
    const int slash = jid.indexOf(QLatin1Char('/'));
    const QString bareJid = slash < 0 ? jid : jid.left(slash);
    resource = slash < 0 ? QString() : jid.mid(slash + 1);

    // The last '@' is the split point, so any earlier '@' stays in the node.
    const int at = bareJid.lastIndexOf(QLatin1Char('@'));
    const QString node = at < 0 ? bareJid : bareJid.left(at);
    domain = at < 0 ? QString() : bareJid.mid(at + 1);
    host = domain;

    if (!node.isEmpty()) {
        const int dot = node.lastIndexOf(QLatin1Char('.'));
        if (dot < 0) {
            user = node;
            company = node;
        } else {
            user = node.left(dot);
            company = node.mid(dot + 1);
            // A node ending in '.', such as "alice.", keeps the whole node as user and leaves
            // company empty.
            if (company.isEmpty())
                user = node;
        }
    }

    // The first matching test wins, and the prefixes of the whole JID are checked before those of
    // the resource; no match leaves ClientNone and OsNone.
    if (jid.startsWith(VIEWER_PREFIX)) {
        clientType = ClientViewer;
    } else if (jid.startsWith(COMPANY_SERVICE_PREFIX)) {
        clientType = ClientCompanyService;
    } else if (resource.startsWith(RESOURCE_WINDOWS)) {
        clientType = ClientAgent;
        osType = OsWindows;
    } else if (resource.startsWith(RESOURCE_MAC)) {
        clientType = ClientAgent;
        osType = OsMac;
    } else if (resource.startsWith(RESOURCE_REMOTING)) {
        clientType = ClientRemoting;
    } else if (resource.startsWith(RESOURCE_VNC)) {
        clientType = ClientVnc;
    }
}

// Every osType other than OsMac, including OsNone, gets the Windows resource.
QString clientResourceName(int osType)
{
    return osType == LoxiXmppClientPointInfo::OsMac ? RESOURCE_MAC : RESOURCE_WINDOWS;
}
