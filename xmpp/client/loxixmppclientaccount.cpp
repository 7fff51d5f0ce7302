/*
 * Builds an endpoint's login texts from its point info, with defaults for the password, host and
 * resource.
 */
#include "xmpp/client/loxixmppclientaccount.h"

using namespace loxixmpp;

namespace {

QString defaultResource(int clientType)
{
    switch (clientType) {
    case LoxiXmppClientPointInfo::ClientAgent:
        return RESOURCE_WINDOWS;
    case LoxiXmppClientPointInfo::ClientRemoting:
        return RESOURCE_REMOTING;
    case LoxiXmppClientPointInfo::ClientVnc:
        return RESOURCE_VNC;
    // Viewers and other unlisted types get no default resource, so their JIDs have no resource
    // part.
    default:
        return {};
    }
}

} // namespace

LoxiXmppClientAccount::LoxiXmppClientAccount(const LoxiXmppClientPointInfo& point)
    : password(point.password.isEmpty() ? DEFAULT_PASSWORD : point.password),
      user(point.clientType == LoxiXmppClientPointInfo::ClientViewer ? VIEWER_PREFIX + point.user
                                                                     : point.user),
      company(point.company), clientType(point.clientType), node(user + QLatin1Char('.') + company),
      host(point.host.isEmpty() ? point.domain : point.host), domain(point.domain), port(point.port),
      resource(point.resource.isEmpty() ? defaultResource(point.clientType) : point.resource)
{
    const QString resourcePart = resource.isEmpty() ? QString() : QLatin1Char('/') + resource;
    fullJid = node + QLatin1Char('@') + domain + resourcePart;
    credentialJid = node + QLatin1Char(':') + password + QLatin1Char('@') + domain + resourcePart;
    companySuffix = QLatin1Char('.') + company + QLatin1Char('@') + domain;
}
