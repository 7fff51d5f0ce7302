#pragma once

#include <QString>
#include <QXmppClient.h>

namespace testsupport {

class XmppServer;

// The portal's own account on the test server, sending its change notices
// ("server_event" messages) as the portal does.
class PortalNotices final
{
public:
    // Registers a new account.
    explicit PortalNotices(XmppServer& server);
    Q_DISABLE_COPY_MOVE(PortalNotices)

    // Logs in and waits for the session; false when that fails.
    bool connectAndWait();
    // One notice to the full address of a company client; false when it could not be sent.
    bool send(const QString& to, const QString& json);

    // The full address of this installation's company client of the company,
    // with the resource the controller stored.
    static QString companyClient(const QString& company);

private:
    XmppServer& m_server;
    QString m_account;
    QXmppClient m_client;
};

} // namespace testsupport
