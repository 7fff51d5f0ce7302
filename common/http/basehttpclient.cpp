/*
 * Runs the base client's request pipeline. get and put copy the request into m_queued and emit a
 * queued signal, and doGet and doPut take that copy back, send it through m_manager and record it
 * in m_pendingRequests through watch. Reply errors and finishes arrive queued. When a request sent
 * under a proxy fails before the server answered, the manager is switched to no proxy and a marked
 * copy is sent again through the same queue. Any final outcome restores the saved proxy, and the
 * subclass hooks see only replies that were not superseded.
 */
#include "common/http/basehttpclient.h"

#include <QAuthenticator>
#include <QMetaEnum>
#include <QtDebug>

#include <algorithm>

namespace {

// Properties kept on each reply: the GET's requestId, whether its outcome is dropped because it
// was re-sent, and whether it left under a proxy setting.
const char PROP_CLOSURE[] = "prop_closure";
const char PROP_IGNORE_ERROR[] = "prop_ignore_error";
const char PROP_PROXY_REQUEST[] = "prop_proxy_request";

// Marks the copy of a request that is sent again over a direct connection; it
// travels with the request through the queue, and such a copy is never re-sent.
constexpr auto RESENT_ATTRIBUTE = QNetworkRequest::Attribute(QNetworkRequest::User + 1);

// True when the request did not reach the server through the proxy: the proxy
// failed or refused, or no connection came about. An answer from the server,
// whatever its status, is final; sending it again would repeat a write.
bool failedBeforeServerAnswered(const QNetworkReply* reply, QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return true;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
        // Refused, unresolved or timed-out connections count as unanswered only when no HTTP
        // status came back; a reply with any status is final.
        return !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    default:
        return false;
    }
}

} // namespace

BaseHttpClient::BaseHttpClient(QObject* parent) : QObject(parent)
{
    // Needed because postGet and postPut carry this pointer type across queued connections.
    qRegisterMetaType<QNetworkRequest*>();
    // Queued, so get and put return before anything is sent, and a re-send issued inside a reply
    // handler starts only after that handler returns.
    connect(this, &BaseHttpClient::postGet, this, &BaseHttpClient::doGet, Qt::QueuedConnection);
    connect(this, &BaseHttpClient::postPut, this, &BaseHttpClient::doPut, Qt::QueuedConnection);
    connect(&m_manager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            &BaseHttpClient::proxyAuthenticationRequired);
    connect(&m_manager, &QNetworkAccessManager::sslErrors, this, &BaseHttpClient::onBaseSslErrors);
}

BaseHttpClient::~BaseHttpClient() = default;

void BaseHttpClient::get(const QNetworkRequest& request, const QString& requestId)
{
    Q_EMIT postGet(queueCopy(request), requestId);
}

void BaseHttpClient::put(const QNetworkRequest& request, const QByteArray& body)
{
    Q_EMIT postPut(queueCopy(request), body);
}

QNetworkRequest* BaseHttpClient::queueCopy(const QNetworkRequest& request)
{
    // Held by unique_ptr, so the address handed out stays valid when the vector reallocates.
    m_queued.push_back(std::make_unique<QNetworkRequest>(request));
    return m_queued.back().get();
}

std::unique_ptr<QNetworkRequest> BaseHttpClient::takeQueued(QNetworkRequest* request)
{
    const auto it = std::find_if(
        m_queued.begin(), m_queued.end(),
        [request](const std::unique_ptr<QNetworkRequest>& queued) { return queued.get() == request; });
    // A pointer not in the queue, because it was already taken or never came from queueCopy, is
    // ignored by the callers.
    if (it == m_queued.end())
        return nullptr;
    std::unique_ptr<QNetworkRequest> result = std::move(*it);
    m_queued.erase(it);
    return result;
}

void BaseHttpClient::doGet(QNetworkRequest* pRequest, const QString& requestId)
{
    const std::unique_ptr<QNetworkRequest> request = takeQueued(pRequest);
    if (!request)
        return;
    // Must come before sending, so that a re-sent copy leaves with no proxy even if direct mode
    // ended meanwhile.
    directForResend(*request);
    QNetworkReply* reply = m_manager.get(*request);
    Q_EMIT getPosted(reply);
    // The kind, 0 for GET and 1 for PUT, tells resend which call repeats the request.
    watch(reply, *request, {}, 0);
    // Set after the reply is created; the slots run queued, so the property is in place before any
    // of them reads it.
    reply->setProperty(PROP_CLOSURE, requestId);
}

void BaseHttpClient::doPut(QNetworkRequest* pRequest, const QByteArray& data)
{
    const std::unique_ptr<QNetworkRequest> request = takeQueued(pRequest);
    if (!request)
        return;
    directForResend(*request);
    QNetworkReply* reply = m_manager.put(*request, data);
    watch(reply, *request, data, 1);
}

void BaseHttpClient::watch(QNetworkReply* reply, const QNetworkRequest& request, const QByteArray& body,
                           int kind)
{
    // Kept so that a request superseded by the switch to a direct connection can be sent again.
    m_pendingRequests.insert(reply, PendingRequest{request, body, kind});
    reply->setProperty(PROP_PROXY_REQUEST, m_manager.proxy().type() != QNetworkProxy::NoProxy);
    // Qt emits errorOccurred before finished, and both slots are queued, so the error handler can
    // mark a reply as ignored before its finished handler runs.
    connect(reply, &QNetworkReply::errorOccurred, this, &BaseHttpClient::onBaseReplyError,
            Qt::QueuedConnection);
    connect(reply, &QNetworkReply::finished, this, &BaseHttpClient::onBaseRequestFinished,
            Qt::QueuedConnection);
}

void BaseHttpClient::onBaseRequestFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    m_pendingRequests.remove(reply);
    // A reply superseded by a direct re-send is only deleted: its outcome belongs to the re-sent
    // copy.
    if (reply->property(PROP_IGNORE_ERROR).toBool()) {
        reply->deleteLater();
        return;
    }
    // Any request that ends normally brings the saved proxy back for later requests.
    leaveDirectMode();
    handleFinished(reply);
}

void BaseHttpClient::onBaseReplyError(QNetworkReply::NetworkError code)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    // A 404 skips both the re-send and handleReplyError; it still reaches handleFinished.
    if (!reply || code == QNetworkReply::NoError || code == QNetworkReply::ContentNotFoundError)
        return;
    // Only a request that went out under a proxy setting (the default setting
    // counts) and never reached the server is sent again, once, directly.
    if (reply->property(PROP_PROXY_REQUEST).toBool() &&
        !reply->request().attribute(RESENT_ATTRIBUTE).toBool() && failedBeforeServerAnswered(reply, code)) {
        enterDirectMode();
        resend(reply);
        return;
    }
    // A final error also restores the proxy before the subclass is told.
    leaveDirectMode();
    qDebug().noquote() << QStringLiteral("BaseHttpClient::onBaseReplyError(%1)")
                              .arg(QString::fromLatin1(
                                  QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code)));
    handleReplyError(reply);
}

void BaseHttpClient::resend(QNetworkReply* reply)
{
    // Marked first, so the finished signal of the failed reply is dropped.
    reply->setProperty(PROP_IGNORE_ERROR, true);
    const auto it = m_pendingRequests.find(reply);
    if (it == m_pendingRequests.end())
        return;
    PendingRequest pending = it.value();
    m_pendingRequests.erase(it);
    // The reply to the copy carries this attribute in its request, which stops a second re-send.
    pending.request.setAttribute(RESENT_ATTRIBUTE, true);
    if (pending.kind == 0)
        get(pending.request, reply->property(PROP_CLOSURE).toString());
    else
        put(pending.request, pending.body);
}

void BaseHttpClient::enterDirectMode()
{
    // Already proxy-free, which includes direct mode itself; this keeps m_savedProxy from being
    // overwritten with NoProxy.
    if (m_manager.proxy().type() == QNetworkProxy::NoProxy)
        return;
    m_savedProxy = m_manager.proxy();
    m_manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    m_directMode = true;
}

void BaseHttpClient::directForResend(const QNetworkRequest& request)
{
    // Another reply may have ended direct mode while this copy waited in the queue.
    if (request.attribute(RESENT_ATTRIBUTE).toBool())
        enterDirectMode();
}

void BaseHttpClient::leaveDirectMode()
{
    if (!m_directMode)
        return;
    m_manager.setProxy(m_savedProxy);
    m_directMode = false;
}

void BaseHttpClient::onBaseSslErrors(QNetworkReply* pReply, const QList<QSslError>& list)
{
    handleSslErrors(pReply, list);
}

void BaseHttpClient::proxyAuthenticationRequired(const QNetworkProxy&, QAuthenticator* pAuthenticator)
{
    // The credentials are supplied at most once per client. Later challenges get none, so the
    // request fails with ProxyAuthenticationRequiredError, which onBaseReplyError treats as
    // unanswered and re-sends directly.
    if (m_proxyAuthTried) {
        qWarning("Proxy auth required but login credentials are invalid - switching to direct connection.");
        return;
    }
    const QNetworkProxy proxy = m_manager.proxy();
    // With no user configured, the authenticator is left empty and the same direct re-send
    // follows.
    if (proxy.user().isEmpty()) {
        qWarning(
            "Proxy auth required but login credentials are not specified - switching to direct connection.");
        return;
    }
    pAuthenticator->setUser(proxy.user());
    pAuthenticator->setPassword(proxy.password());
    m_proxyAuthTried = true;
}
