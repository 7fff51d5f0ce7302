/*
 * Extends QNetworkAccessManager for the product's HTTP clients. Every request goes through
 * createRequest, which applies the seams read once from the environment (extra CA certificates and
 * loopback routing), adds the default User-Agent and arms an abort timer. The constructor hooks
 * the encrypted and finished signals to switch Nagle's algorithm off on sockets to the reply's
 * port. Each seam is logged once per process, the first time it changes a request.
 */
#include "common/network/networkaccessmanager.h"

#include "common/network/tcplowdelay.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QtDebug>
#include <QUrl>

#include <atomic>

namespace common::network {

namespace {

const char CA_FILE_VARIABLE[] = "KESTRANE_EXTRA_CA_FILE";
const char HOST_MAP_VARIABLE[] = "KESTRANE_HOST_MAP";

std::atomic_bool caSeamLogged{false};
std::atomic_bool hostMapLogged{false};

void logOnce(std::atomic_bool& flag, const QString& text)
{
    // exchange makes the message appear once per process, even when several threads reach it
    // together.
    if (!flag.exchange(true))
        qInfo().noquote() << text;
}

QString describe(const HostMap& map)
{
    QStringList entries;
    for (const HostMap::Entry& entry : map.entries())
        entries << entry.pattern + QStringLiteral(" -> 127.0.0.1:") + QString::number(entry.port);
    return entries.join(QStringLiteral(", "));
}

bool isWebScheme(const QString& scheme)
{
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

} // namespace

NetworkSeams NetworkSeams::read(const QString& caFile, const QString& hostMap)
{
    NetworkSeams seams;
    if (!caFile.isEmpty()) {
        // A file that cannot be read or holds no PEM certificate gives an empty list, which is
        // warned about and then treated as no seam.
        seams.extraCaCertificates = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (seams.extraCaCertificates.isEmpty())
            qWarning() << "No certificate in" << CA_FILE_VARIABLE << caFile << "- ignored";
    }
    if (!hostMap.isEmpty()) {
        HostMap::Parsed parsed = HostMap::parse(hostMap);
        for (const QString& problem : qAsConst(parsed.problems))
            qWarning().noquote() << HOST_MAP_VARIABLE << "entry ignored:" << problem;
        // The well-formed entries are kept even when other entries were rejected.
        seams.hostMap = std::move(parsed.map);
    }
    return seams;
}

const NetworkSeams& NetworkSeams::fromEnvironment()
{
    // Read on first use and cached; changing the variables afterwards has no effect.
    static const NetworkSeams seams =
        read(qEnvironmentVariable(CA_FILE_VARIABLE), qEnvironmentVariable(HOST_MAP_VARIABLE));
    return seams;
}

NetworkAccessManager::NetworkAccessManager(QObject* parent)
    : NetworkAccessManager(NetworkSeams::fromEnvironment(), parent)
{}

NetworkAccessManager::NetworkAccessManager(NetworkSeams seams, QObject* parent)
    : QNetworkAccessManager(parent), m_seams(std::move(seams))
{
    // A TLS connection as soon as it is up, before its first request; a plain
    // one once its first reply is in, before a second request can use it.
    connect(this, &QNetworkAccessManager::encrypted, this,
            [](QNetworkReply* reply) { sendWithoutDelayTo(quint16(reply->url().port(443))); });
    // port(80) supplies the default when the URL names none, as port(443) does for TLS; every
    // socket of the process to that port is switched, not only the reply's own.
    connect(this, &QNetworkAccessManager::finished, this, [](QNetworkReply* reply) {
        if (reply->url().scheme() == QLatin1String("http"))
            sendWithoutDelayTo(quint16(reply->url().port(80)));
    });
}

NetworkAccessManager::~NetworkAccessManager() = default;

QNetworkReply* NetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                   QIODevice* outgoingData)
{
    QNetworkRequest prepared = routed(request);
    // A User-Agent the caller set wins over the default.
    if (!m_userAgent.isEmpty() && !prepared.hasRawHeader("User-Agent"))
        prepared.setRawHeader("User-Agent", m_userAgent);
    QNetworkReply* reply = QNetworkAccessManager::createRequest(op, prepared, outgoingData);
    // The timer is tied to the reply, so it never fires for a reply that is already deleted; a
    // reply that has finished is left alone.
    if (m_requestTimeout.count() > 0) {
        QTimer::singleShot(m_requestTimeout, reply, [reply, timeout = m_requestTimeout] {
            if (!reply->isRunning())
                return;
            qWarning().noquote() << QStringLiteral("Request to %1 aborted after %2 ms")
                                        .arg(reply->url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo))
                                        .arg(timeout.count());
            reply->abort();
        });
    }
    return reply;
}

QNetworkRequest NetworkAccessManager::routed(const QNetworkRequest& request) const
{
    const QUrl url = request.url();
    const QString scheme = url.scheme().toLower();
    // Non-web schemes and a manager with no seams get the request back unchanged.
    if (!isWebScheme(scheme) || (m_seams.extraCaCertificates.isEmpty() && m_seams.hostMap.isEmpty()))
        return request;

    QNetworkRequest routed = request;
    // Extra CA certificates are added to what the request already trusts, and only for https.
    if (scheme == QLatin1String("https") && !m_seams.extraCaCertificates.isEmpty()) {
        QSslConfiguration configuration = routed.sslConfiguration();
        configuration.addCaCertificates(m_seams.extraCaCertificates);
        routed.setSslConfiguration(configuration);
        logOnce(caSeamLogged, QStringLiteral("HTTPS requests also trust %1 extra CA certificate(s) (%2)")
                                  .arg(m_seams.extraCaCertificates.size())
                                  .arg(QLatin1String(CA_FILE_VARIABLE)));
    }
    const QString host = url.host();
    // A URL with no host is never mapped.
    const quint16 port = host.isEmpty() ? 0 : m_seams.hostMap.portFor(host);
    if (port != 0) {
        // The server still sees the name the product asked for, and the
        // certificate must still be valid for that name.
        if (!routed.hasRawHeader("Host")) {
            QString hostHeader = url.host(QUrl::FullyEncoded);
            if (url.port() != -1)
                hostHeader += QLatin1Char(':') + QString::number(url.port());
            routed.setRawHeader("Host", hostHeader.toLatin1());
        }
        // The certificate is checked against the original name, although the connection goes to
        // 127.0.0.1.
        routed.setPeerVerifyName(host);
        QUrl target = url;
        target.setHost(QStringLiteral("127.0.0.1"));
        // Only the host and port change; scheme, path and query stay as requested.
        target.setPort(port);
        routed.setUrl(target);
        logOnce(hostMapLogged, QStringLiteral("Requests for mapped hosts go to loopback (%1): %2")
                                   .arg(QLatin1String(HOST_MAP_VARIABLE), describe(m_seams.hostMap)));
    }
    return routed;
}

} // namespace common::network
