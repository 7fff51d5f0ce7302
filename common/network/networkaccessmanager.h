#pragma once

#include "common/network/hostmap.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>

#include <chrono>

namespace common::network {

// Redirections for running against local stand-ins; empty in normal use.
struct NetworkSeams
{
    // Trusted for https requests besides what the request's own configuration trusts.
    QList<QSslCertificate> extraCaCertificates;
    // Names whose requests go to 127.0.0.1 instead, keeping the Host header and
    // verifying the certificate against the name.
    HostMap hostMap;

    // The CA file and the host map as the environment variables hold them; an
    // unreadable file or a bad map entry is logged and left out.
    static NetworkSeams read(const QString& caFile, const QString& hostMap);
    // KESTRANE_EXTRA_CA_FILE and KESTRANE_HOST_MAP, read once per process.
    static const NetworkSeams& fromEnvironment();
};

// The network access manager every HTTP client of the product uses.
class NetworkAccessManager final : public QNetworkAccessManager
{
    Q_OBJECT
public:
    // With the seams of the environment.
    explicit NetworkAccessManager(QObject* parent = nullptr);
    NetworkAccessManager(NetworkSeams seams, QObject* parent);
    ~NetworkAccessManager() override;
    Q_DISABLE_COPY_MOVE(NetworkAccessManager)

    // Sent as "User-Agent" with every request that does not name its own; empty
    // leaves the header to Qt.
    void setUserAgent(const QByteArray& userAgent) { m_userAgent = userAgent; }
    // A request still running after this time is aborted (it then fails as
    // cancelled, without a status); zero lets requests run for ever.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    QNetworkRequest routed(const QNetworkRequest& request) const;

    NetworkSeams m_seams;
    QByteArray m_userAgent;
    std::chrono::milliseconds m_requestTimeout{0};
};

} // namespace common::network
