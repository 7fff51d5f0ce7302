/*
 * Reads the local server overrides from the environment on first use and keeps them for the rest
 * of the process. trustExtraCa adds the CA file's certificates to the process-wide default SSL
 * configuration, also only once. SSL sockets set up after that call start from the changed
 * default.
 */
#include "xmpp/client/testseams.h"

#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace loxixmpp {
namespace {

XmppTestSeams readSeams()
{
    XmppTestSeams seams;
    seams.host = qEnvironmentVariable("KESTRANE_XMPP_HOST");
    const QString port = qEnvironmentVariable("KESTRANE_XMPP_PORT");
    if (!port.isEmpty()) {
        bool ok = false;
        const int value = port.toInt(&ok);
        // The port must be 1 to 65535. For example "0", "70000" or "abc" only warns, and port
        // stays 0, which means no override.
        if (ok && value > 0 && value < 65536)
            seams.port = value;
        else
            qWarning() << "KESTRANE_XMPP_PORT is not a port, ignored:" << port;
    }
    seams.caFile = qEnvironmentVariable("KESTRANE_XMPP_CA_FILE");
    // Logged only when something is overridden, so normal runs stay quiet.
    if (!seams.host.isEmpty() || seams.port != 0)
        qInfo() << "XMPP connections go to" << seams.host << seams.port << "(KESTRANE_XMPP_HOST/PORT)";
    return seams;
}

} // namespace

const XmppTestSeams& xmppTestSeams()
{
    // Initialised on the first call only; C++ guarantees a static like this is initialised once,
    // even when several threads call at the same time.
    static const XmppTestSeams seams = readSeams();
    return seams;
}

void trustExtraCa()
{
    // The lambda runs once per process. It returns true on every path, so a missing or empty CA
    // file is reported once and never retried.
    static const bool done = [] {
        const QString& caFile = xmppTestSeams().caFile;
        if (caFile.isEmpty())
            return true;
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(caFile);
        if (certificates.isEmpty()) {
            qWarning() << "No certificate in KESTRANE_XMPP_CA_FILE, ignored:" << caFile;
            return true;
        }
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(certificates);
        QSslConfiguration::setDefaultConfiguration(configuration);
        qInfo() << "XMPP clients also trust the CA in" << caFile;
        return true;
    }();
    Q_UNUSED(done)
}

} // namespace loxixmpp
