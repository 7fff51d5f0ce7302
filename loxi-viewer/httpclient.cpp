/*
 * Sends statistics as a JSON POST through one network manager and turns each reply into a single
 * signalResponseData. Both the finished path and the SSL-error path go through answer(), which
 * marks the reply with a dynamic property. Whichever path comes first emits; the other stays
 * silent. Only an error-free reply whose JSON object has "update" set to the boolean true reports
 * an update.
 */
#include "loxi-viewer/httpclient.h"

#include "common/constants/productconstants.h"
#include "common/settings/globalsettings.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {
// Set on a reply once the client has answered for it.
constexpr char ANSWERED[] = "statisticsAnswered";
} // namespace

HttpClient::HttpClient() : HttpClient(common::network::NetworkSeams::fromEnvironment()) {}

HttpClient::HttpClient(common::network::NetworkSeams seams) : m_manager(std::move(seams), nullptr)
{
    connect(&m_manager, &QNetworkAccessManager::finished, this, &HttpClient::slotReplyFinished);
    connect(&m_manager, &QNetworkAccessManager::sslErrors, this, &HttpClient::slotSslError);
}

HttpClient::~HttpClient()
{
    // Cuts the manager's connections to this client first, so nothing the manager emits while it
    // is destroyed reaches these slots.
    m_manager.disconnect(this);
    qDebug() << "~HttpClient";
}

void HttpClient::slotSendEventRequest(const QJsonObject& data)
{
    QNetworkRequest request{QUrl(common::settings::GlobalSettings::pluginsLogUrl())};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("rd-api-key", RMM_DEFAULT_TOKEN.toUtf8());
    const QByteArray body = QJsonDocument(data).toJson();
    qDebug("RMM stats: %s", body.constData());
    m_manager.post(request, body);
}

void HttpClient::slotReplyFinished(QNetworkReply* reply)
{
    // Deferred deletion keeps the reply readable for the rest of this slot.
    reply->deleteLater();
    if (!answer(reply))
        return;
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "Reply error:" << reply->errorString();
        Q_EMIT signalResponseData(false);
        return;
    }
    const QByteArray body = reply->readAll();
    qDebug("Reply received: '%s'", body.constData());
    // A body that does not parse, a non-object, a missing key or a non-boolean such as the string
    // "true" all give false.
    const bool available = updateAnnounced(body);
    qDebug() << "Update available:" << available;
    Q_EMIT signalResponseData(available);
}

bool HttpClient::updateAnnounced(const QByteArray& body)
{
    const QJsonValue update = QJsonDocument::fromJson(body).object().value(QStringLiteral("update"));
    return update.isBool() && update.toBool();
}

void HttpClient::slotSslError(QNetworkReply* reply, const QList<QSslError>& error)
{
    qWarning() << "ssl error happend " << error;
    reply->deleteLater();
    // The reply still finishes with the handshake's failure; that is the same answer.
    if (answer(reply))
        Q_EMIT signalResponseData(false);
}

bool HttpClient::answer(QNetworkReply* reply)
{
    // A reply has no such property until it is marked, so the first call reads false, marks the
    // reply and returns true; every later call returns false.
    if (reply->property(ANSWERED).toBool())
        return false;
    reply->setProperty(ANSWERED, true);
    return true;
}
