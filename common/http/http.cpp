#include "common/http/http.h"

#include "common/http/ihttprequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QtDebug>
#include <QUrl>

namespace transport {

namespace {

int statusCode(const QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

Http::Http(QObject* parent) : BaseHttpClient(parent) {}

Http::~Http() = default;

void Http::sendRequest(const IHttpRequest& request)
{
    const QUrl url(request.url(), QUrl::StrictMode);
    const QVariantMap headers = request.headers();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        m_headerTable.insert(it.key().toUtf8(), it.value().toByteArray());

    QNetworkRequest networkRequest(url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::NoLessSafeRedirectPolicy);
    for (auto it = m_headerTable.cbegin(); it != m_headerTable.cend(); ++it)
        networkRequest.setRawHeader(it.key(), it.value());

    switch (request.type()) {
    case IHttpRequest::Get:
        get(networkRequest, request.requestId());
        break;
    case IHttpRequest::Put: {
        const QByteArray body = request.payload().toUtf8();
        networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        put(networkRequest, body);
        break;
    }
    default:
        break;
    }
}

void Http::handleFinished(QNetworkReply* reply)
{
    // The whole body is read here, once: a body that arrives in parts is still one answer,
    // and a reply without a body or with an error still gets its result.
    QJsonObject headers;
    const auto pairs = reply->rawHeaderPairs();
    for (const auto& pair : pairs) {
        headers.insert(QString::fromUtf8(pair.first),
                       pair.second.isEmpty() ? QJsonValue() : QJsonValue(QString::fromUtf8(pair.second)));
    }
    const int code = statusCode(reply);
    const QJsonObject result{{QStringLiteral("requestId"), reply->property("prop_closure").toString()},
                             {QStringLiteral("code"), code},
                             {QStringLiteral("error"), reply->errorString()},
                             {QStringLiteral("payload"), QString::fromUtf8(reply->readAll())},
                             {QStringLiteral("headers"), headers}};
    const QByteArray json = QJsonDocument(result).toJson(QJsonDocument::Compact);
    qDebug().noquote() << QString::fromUtf8(json);
    Q_EMIT onHttpRequestFinished(json);
    Q_EMIT sigRequestFinished(code);
    reply->deleteLater();
}

void Http::handleReplyError(QNetworkReply* reply)
{
    qCritical().noquote() << QStringLiteral("Http client#onNetworkReplyError Http code: ") +
                                 QString::number(statusCode(reply)) + QStringLiteral(" Reason: ") +
                                 reply->errorString();
}

void Http::handleSslErrors(QNetworkReply* reply, const QList<QSslError>& errors)
{
    // The errors are never ignored: the sticky headers may carry tokens, and the
    // request then fails with its own error.
    QStringList reasons;
    for (const QSslError& error : errors)
        reasons.append(error.errorString());
    const QString reason = reasons.isEmpty() ? reply->errorString() : reasons.join(QStringLiteral("; "));
    qCritical().noquote() << QStringLiteral("HttpClient#onSslErrors Http code: %1 Reason: %2")
                                 .arg(statusCode(reply))
                                 .arg(reason);
}

} // namespace transport
