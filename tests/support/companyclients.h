#pragma once

#include <QStringList>

namespace testsupport {

class XmppServer;

// Points the controller's company clients at the test server: its host, port
// and CA through the controller's XMPP variables (read once, so call this
// before the first client connects), the test world's portal domain, and the
// company service account of each company key.
void pointCompanyClientsAt(XmppServer& server, const QStringList& companies = {QStringLiteral("acme")});

} // namespace testsupport
