/*
 * Keeps one event queue per registered provider and sends it in JSON-array batches of up to
 * MAX_BATCH_EVENTS every BATCH_INTERVAL. Each batch goes to the url and with the headers in that
 * provider's options, by POST when the method is "post" and by PUT otherwise. A queue has at most
 * one reply in flight. A success removes the sent events from the front, and a failure leaves them
 * for the next tick. onStopped sends at once and retries on a short timer until every queue is
 * empty, then emits finalized. All slots run on the worker's thread.
 */
#include "common/telemetry/networkqueueworker.h"

#include "common/http/weburl.h"
#include "common/network/networkaccessmanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QStringList>
#include <QtDebug>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace telemetry::internal {

namespace {

const QString KEY_URL = QStringLiteral("url");
const QString KEY_METHOD = QStringLiteral("method");
const QString KEY_REQUEST_HEADER = QStringLiteral("request_header");
const QString KEY_TIMER_INTERVAL = QStringLiteral("dbg_force_timer_interval");

} // namespace

NetworkQueueWorker::NetworkQueueWorker(std::chrono::milliseconds drainRetryInterval)
    : m_drainRetryInterval(drainRetryInterval)
{
}

NetworkQueueWorker::~NetworkQueueWorker() = default;

// Creates the batch timer on the worker's own thread, the thread a QTimer must live in to run.
void NetworkQueueWorker::onStart()
{
    m_stopping = false;
    delete m_manager;
    m_manager = nullptr;

    delete m_timer;
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &NetworkQueueWorker::onProcess);
    m_timer->setInterval(BATCH_INTERVAL);
    m_timer->setSingleShot(false);
    m_timer->start();
}

QNetworkAccessManager& NetworkQueueWorker::manager()
{
    // Made for the first batch, not at start: making one loads the network
    // plug-ins, which the program's start has no use for.
    if (!m_manager) {
        m_manager = new common::network::NetworkAccessManager(this);
        connect(m_manager, &QNetworkAccessManager::finished, this, &NetworkQueueWorker::onReply);
        connect(m_manager, &QNetworkAccessManager::sslErrors, this, &NetworkQueueWorker::onSslError);
        // The proxy may arrive before the manager exists, so it is applied here.
        if (m_proxy)
            m_manager->setProxy(*m_proxy);
    }
    return *m_manager;
}

// On first registration, operator[] creates the empty queue.
void NetworkQueueWorker::onRegisteredProvider(LogProvider::_id id)
{
    // Registered again while its queue drains: it stays once the queue is empty.
    m_providers[id].removeWhenDrained = false;
}

void NetworkQueueWorker::onUnregisteredProvider(LogProvider::_id id)
{
    const auto it = m_providers.find(id);
    if (it == m_providers.end())
        return;
    it->second.removeWhenDrained = true;
    // A queue with events left stays until onReply drains it.
    if (it->second.events.empty())
        m_providers.erase(it);
}

void NetworkQueueWorker::onSendEvent(LogProvider::_id id, const QJsonObject& event)
{
    const auto it = m_providers.find(id);
    // Events from unknown providers are dropped.
    if (it == m_providers.end())
        return;
    ProviderQueue& queue = it->second;
    // At the cap the oldest event is dropped, which keeps the size at MAX_QUEUED_EVENTS. The
    // warning prints once per spell of overflow, and the spell ends when an event is added below
    // the cap.
    if (queue.events.size() >= static_cast<size_t>(MAX_QUEUED_EVENTS)) {
        queue.events.pop_front();
        if (!queue.overflowing) {
            qWarning().noquote() << QStringLiteral(
                                        "Telemetry queue of provider %1 holds %2 events: dropping the oldest")
                                        .arg(id)
                                        .arg(MAX_QUEUED_EVENTS);
            queue.overflowing = true;
        }
    } else {
        queue.overflowing = false;
    }
    queue.events.push_back(QueuedEvent{false, event});
}

void NetworkQueueWorker::onSendOptions(LogProvider::_id id, const QJsonObject& options)
{
    const auto it = m_providers.find(id);
    if (it == m_providers.end())
        return;
    ProviderQueue& queue = it->second;
    // A changed url clears the queue; setting the url for the first time keeps the queue.
    if (options.contains(KEY_URL) && queue.options.contains(KEY_URL) &&
        options.value(KEY_URL) != queue.options.value(KEY_URL)) {
        queue.events.clear();
        queue.overflowing = false;
    }
    for (auto option = options.constBegin(); option != options.constEnd(); ++option) {
        // This option sets the shared timer, not the queue, so it affects every provider; negative
        // values become 0.
        if (option.key() == KEY_TIMER_INTERVAL) {
            if (m_timer)
                m_timer->setInterval(std::max(0, option.value().toInt()));
            continue;
        }
        queue.options.insert(option.key(), option.value());
    }
}

void NetworkQueueWorker::onSendGlobalOptions(const QJsonObject& options)
{
    if (!options.contains(QStringLiteral("proxy")))
        return;
    const QJsonObject proxy = options.value(QStringLiteral("proxy")).toObject();
    const QString host = proxy.value(QStringLiteral("host")).toString();
    const int port = proxy.value(QStringLiteral("port")).toInt();
    // Example: enabled with a host and port 8080 gives an HTTP proxy. Port 0 or 70000, an empty
    // host or enabled false gives NoProxy, which replaces any earlier proxy.
    if (proxy.value(QStringLiteral("enabled")).toBool() && !host.isEmpty() && port > 0 && port <= 0xffff) {
        m_proxy = QNetworkProxy(QNetworkProxy::HttpProxy, host, static_cast<quint16>(port),
                                proxy.value(QStringLiteral("user")).toString(),
                                proxy.value(QStringLiteral("password")).toString());
    } else {
        m_proxy = QNetworkProxy(QNetworkProxy::NoProxy);
    }
    if (m_manager)
        m_manager->setProxy(*m_proxy);
}

void NetworkQueueWorker::onProcess()
{
    for (auto& [id, queue] : m_providers) {
        // A queue with a reply in flight waits, which keeps one batch per provider at a time.
        if (!queue.events.empty() && !queue.reply)
            sendBatch(id, queue);
    }
}

void NetworkQueueWorker::sendBatch(LogProvider::_id, ProviderQueue& queue)
{
    const QUrl url(queue.options.value(KEY_URL).toString());
    // When isWebUrl rejects the url, the events stay queued until the options give another url.
    if (!isWebUrl(url))
        return;
    QNetworkRequest request(url);
    const QJsonObject headers = queue.options.value(KEY_REQUEST_HEADER).toObject();
    for (auto header = headers.constBegin(); header != headers.constEnd(); ++header)
        request.setRawHeader(header.key().toLatin1(), header.value().toString().toLatin1());

    QJsonArray batch;
    for (QueuedEvent& queued : queue.events) {
        // The oldest events go first: with 100 queued, 64 are sent now and 36 in a later batch.
        if (batch.size() == MAX_BATCH_EVENTS)
            break;
        queued.inFlight = true;
        batch.append(queued.event);
    }
    const QByteArray body = QJsonDocument(batch).toJson(QJsonDocument::Compact);
    if (queue.options.value(KEY_METHOD).toString() == QLatin1String("post"))
        queue.reply = manager().post(request, body);
    else
        queue.reply = manager().put(request, body);
}

void NetworkQueueWorker::onReply(QNetworkReply* reply)
{
    // deleteLater rather than delete, because the manager is still emitting finished.
    reply->deleteLater();
    // The reply is matched to its queue by pointer; a reply whose queue is gone is only deleted.
    const auto it = std::find_if(m_providers.begin(), m_providers.end(),
                                 [reply](const auto& entry) { return entry.second.reply == reply; });
    if (it == m_providers.end())
        return;
    ProviderQueue& queue = it->second;
    queue.reply = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << QStringLiteral("error ") + reply->errorString() + QStringLiteral(" (") +
                                  QString::number(reply->error()) + QStringLiteral(") reply to ") +
                                  reply->url().toString() + QStringLiteral(" events: ") +
                                  QString::number(queue.events.size());
        // Every event returns to unsent, so the next batch sends them again.
        for (QueuedEvent& queued : queue.events)
            queued.inFlight = false;
    } else {
        // Pops only the in-flight prefix; events added during the request stay for the next batch.
        while (!queue.events.empty() && queue.events.front().inFlight)
            queue.events.pop_front();
        // The program is waiting to end: what is left follows at once.
        if (m_stopping && !queue.events.empty())
            sendBatch(it->first, queue);
    }
    // An unregistered provider's queue goes once its last events are sent.
    if (queue.events.empty() && queue.removeWhenDrained)
        m_providers.erase(it);
    if (m_stopping)
        checkDrained();
}

void NetworkQueueWorker::onSslError(QNetworkReply* reply, const QList<QSslError>& errors)
{
    // Never ignored: the batch fails and is sent again at a later tick.
    QStringList reasons;
    for (const QSslError& error : errors)
        reasons.append(error.errorString());
    qDebug().noquote() << QStringLiteral("SSL error in reply to ") + reply->url().toString() +
                              QStringLiteral(": ") + reasons.join(QStringLiteral("; "));
}

void NetworkQueueWorker::onStopped()
{
    m_stopping = true;
    if (m_timer)
        m_timer->stop();
    // The program waits for the queues to drain: they leave now, not at the
    // next tick; the retry timer below is only for batches that fail.
    onProcess();
    checkDrained();
}

void NetworkQueueWorker::checkDrained()
{
    bool drained = true;
    bool retryDue = false;
    for (const auto& entry : m_providers) {
        if (entry.second.events.empty())
            continue;
        drained = false;
        // Without a reply in flight its last batch failed or could not be sent.
        retryDue = retryDue || !entry.second.reply;
    }
    // finalized lets NetworkLogSender::stop return before its timeout.
    if (drained) {
        Q_EMIT finalized();
        return;
    }
    // A pending retry is not restarted. Each single-shot retry calls onProcess, and the replies it
    // starts call checkDrained, which schedules the next retry.
    if (retryDue && m_timer && !m_timer->isActive()) {
        m_timer->setSingleShot(true);
        m_timer->start(m_drainRetryInterval);
    }
}

void NetworkQueueWorker::onFinish()
{
    // Disconnected first, so the aborts below do not reach onReply.
    if (m_manager)
        disconnect(m_manager, &QNetworkAccessManager::finished, this, &NetworkQueueWorker::onReply);
    for (auto& entry : m_providers) {
        if (QNetworkReply* reply = entry.second.reply) {
            reply->abort();
            reply->deleteLater();
        }
    }
    m_providers.clear();
    if (m_timer) {
        m_timer->stop();
        disconnect(m_timer, nullptr, this, nullptr);
    }
    // The worker deletes itself; NetworkLogSender only drops its pointer.
    deleteLater();
}

} // namespace telemetry::internal
