/*
 * Acts as the portal's XMPP account on the test server. The constructor registers a fresh account
 * under a unique name with a fixed password, connectAndWait logs that account in, and send then
 * delivers server_event messages carrying a JSON body. companyClient builds the recipient's full
 * address from the company and the resource stored in the user settings; connectAndWait has to
 * succeed before send can deliver anything.
 */
#include "tests/support/portalnotices.h"

#include "common/settings/settingsstore.h"
#include "tests/support/xmppserver.h"
#include "xmpp/client/loxixmppclientpointinfo.h"
#include "xmpp/stanzas/loximessage.h"

#include <QSettings>
#include <QSignalSpy>

namespace testsupport {

namespace {

const QString PASSWORD = QStringLiteral("portal-secret");

} // namespace

PortalNotices::PortalNotices(XmppServer& server)
    : m_server(server), m_account(server.uniqueName(QStringLiteral("portal")))
{
    m_server.registerAccount(m_account, PASSWORD);
}

bool PortalNotices::connectAndWait()
{
    QSignalSpy connected(&m_client, &QXmppClient::connected);
    QXmppConfiguration configuration;
    configuration.setJid(m_account + QLatin1Char('@') + XmppServer::domain());
    configuration.setPassword(PASSWORD);
    configuration.setHost(XmppServer::host());
    configuration.setPort(m_server.port());
    // Auto-reconnect is off, so a failed login stays failed and the 30-second wait reports it
    // instead of retrying.
    configuration.setAutoReconnectionEnabled(false);
    m_client.connectToServer(configuration);
    return connected.wait(30000);
}

bool PortalNotices::send(const QString& to, const QString& json)
{
    LoxiMessage notice;
    notice.setTo(to);
    notice.setCommand(QStringLiteral("server_event"));
    notice.setBody(json);
    return m_client.sendPacket(notice);
}

QString PortalNotices::companyClient(const QString& company)
{
    const QString resource =
        common::settings::createUserSettings()->value(QStringLiteral("Network/XmppResource")).toString();
    // Example: company "c1" with stored resource "x1" gives "<prefix in lower
    // case>.c1@<domain>/qel-x1".
    return loxixmpp::COMPANY_SERVICE_PREFIX.toLower() + QLatin1Char('.') + company + QLatin1Char('@') +
           XmppServer::domain() + QStringLiteral("/qel-") + resource;
}

} // namespace testsupport
