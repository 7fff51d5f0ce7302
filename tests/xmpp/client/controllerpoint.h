/*
 * Builds the login a controller client uses to reach the shared test XMPP server, and registers
 * the account before returning so that the client can log in at once.
 */
#pragma once

#include "tests/support/xmppserver.h"
#include "xmpp/client/loxixmppclientpointinfo.h"

// The controller's own login on the test server: a fresh account per call.
inline LoxiXmppClientPointInfo controllerPoint(testsupport::XmppServer& server,
                                               const QString& resource = QStringLiteral("qel-test"))
{
    LoxiXmppClientPointInfo point;
    point.user = server.uniqueName(QStringLiteral("tech"));
    point.company = QStringLiteral("acme");
    point.domain = testsupport::XmppServer::domain();
    point.host = testsupport::XmppServer::host();
    point.port = server.port();
    point.password = QStringLiteral("controller-secret");
    point.resource = resource;
    point.clientType = LoxiXmppClientPointInfo::ClientCompanyService;
    // The server account's node is the user and the company joined by a dot, which is the node
    // ownBareJid reports once the controller is logged in.
    server.registerAccount(point.user + QLatin1Char('.') + point.company, point.password);
    return point;
}
