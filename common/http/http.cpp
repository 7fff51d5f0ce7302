/*
 * Turns console request descriptions into network requests and answers each one with a compact
 * JSON object holding requestId, code, error, payload and headers. sendRequest refuses URLs that
 * are not web URLs and merges the given headers into a table sent with every request. It then
 * hands the request to the base client's get or put. handleFinished builds the result from the
 * reply, refuse builds a failure result from the event loop, and both go through finish, which
 * emits the JSON and then the status code.
 */
#include "common/http/http.h"

#include "common/http/ihttprequest.h"
#include "common/http/weburl.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QtDebug>
#include <QUrl>

namespace transport {

namespace {

int statusCode(const QNetworkReply* reply)
{
    // 0 when the reply has no HTTP status, as when no connection was made.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QByteArray resultJson(const QString& requestId, int code, const QString& error, const QString& payload,
                      const QJsonObject& headers)
{
    const QJsonObject result{{QStringLiteral("requestId"), requestId},
                             {QStringLiteral("code"), code},
                             {QStringLiteral("error"), error},
                             {QStringLiteral("payload"), payload},
                             {QStringLiteral("headers"), headers}};
    return QJsonDocument(result).toJson(QJsonDocument::Compact);
}

} // namespace

Http::Http(QObject* parent) : BaseHttpClient(parent) {}

Http::~Http() = default;

void Http::sendRequest(const IHttpRequest& request)
{
    // In strict mode a malformed URL is invalid, so isWebUrl rejects it.
    const QUrl url(request.url(), QUrl::StrictMode);
    if (!isWebUrl(url) && (request.type() == IHttpRequest::Get || request.type() == IHttpRequest::Put)) {
        // Only a GET carries its requestId into the refusal; a refused PUT answers with an empty
        // one.
        refuse(url, request.type() == IHttpRequest::Get ? request.requestId() : QString());
        return;
    }
    const QVariantMap headers = request.headers();
    // Merged by name, so a later value for the same header replaces the earlier one; no entry is
    // ever removed.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        m_headerTable.insert(it.key().toUtf8(), it.value().toByteArray());

    QNetworkRequest networkRequest(url);
    // Redirects are followed except from https to http.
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
        // The length counts UTF-8 bytes, not characters: a payload "é" gives 2.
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
        // A header with an empty value is written as JSON null rather than an empty string.
        headers.insert(QString::fromUtf8(pair.first),
                       pair.second.isEmpty() ? QJsonValue() : QJsonValue(QString::fromUtf8(pair.second)));
    }
    const int code = statusCode(reply);
    finish(resultJson(reply->property("prop_closure").toString(), code, reply->errorString(),
                      QString::fromUtf8(reply->readAll()), headers),
           code);
    reply->deleteLater();
}

void Http::finish(const QByteArray& json, int code)
{
    qDebug().noquote() << QString::fromUtf8(json);
    // The JSON goes out before the status-code signal.
    Q_EMIT onHttpRequestFinished(json);
    Q_EMIT sigRequestFinished(code);
}

void Http::refuse(const QUrl& url, const QString& requestId)
{
    qCritical().noquote() << QStringLiteral("Http client#sendRequest refused scheme: ") + url.scheme();
    const QByteArray json =
        resultJson(requestId, 0, QStringLiteral("Protocol \"%1\" is not allowed").arg(url.scheme()), {}, {});
    // Answered from the event loop, as every other request is.
    QMetaObject::invokeMethod(
        this, [this, json] { finish(json, 0); }, Qt::QueuedConnection);
}

// Only logs; the caller's result comes from handleFinished, which follows.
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
    // Falls back to the reply's own error text when Qt gives no SSL error entries.
    const QString reason = reasons.isEmpty() ? reply->errorString() : reasons.join(QStringLiteral("; "));
    qCritical().noquote() << QStringLiteral("HttpClient#onSslErrors Http code: %1 Reason: %2")
                                 .arg(statusCode(reply))
                                 .arg(reason);
}

} // namespace transport
