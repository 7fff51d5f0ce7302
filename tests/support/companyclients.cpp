/*
 * Exports the test XMPP server's host, port and CA as environment variables, applies the test
 * world's global settings, then registers a company service account for each company key.
 */
#include "tests/support/companyclients.h"

#include "common/settings/globalsettings.h"
#include "tests/support/xmppserver.h"
#include "xmpp/client/loxixmppclientaccount.h"

namespace testsupport {

void pointCompanyClientsAt(XmppServer& server, const QStringList& companies)
{
    qputenv("KESTRANE_XMPP_HOST", XmppServer::host().toUtf8());
    qputenv("KESTRANE_XMPP_PORT", QByteArray::number(server.port()));
    qputenv("KESTRANE_XMPP_CA_FILE", server.caFile().toUtf8());
    common::settings::GlobalSettings::applyEnvironment(
        {QStringLiteral("TEST"), QStringLiteral("ONPREMISE"), XmppServer::domain(), QStringLiteral("zelo.test")});
    // Each account name is the lower-cased service prefix, a dot and the key as given, all with
    // the default password.
    for (const QString& company : companies)
        server.registerAccount(loxixmpp::COMPANY_SERVICE_PREFIX.toLower() + QLatin1Char('.') + company,
                               loxixmpp::DEFAULT_PASSWORD);
}

} // namespace testsupport
