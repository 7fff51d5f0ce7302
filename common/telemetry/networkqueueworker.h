#pragma once

#include "common/telemetry/logprovider.h"

#include <QList>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslError>

#include <chrono>
#include <deque>
#include <map>
#include <optional>

class QNetworkAccessManager;
class QTimer;

namespace telemetry::internal {

// Lives on the sender's thread: queues events per provider and posts them in batches.
class NetworkQueueWorker final : public QObject
{
    Q_OBJECT
public:
    static constexpr int MAX_BATCH_EVENTS = 64;
    // A collector that keeps failing must not make the program grow for days.
    static constexpr int MAX_QUEUED_EVENTS = 10000;
    static constexpr std::chrono::milliseconds BATCH_INTERVAL{10000};
    static constexpr std::chrono::milliseconds DRAIN_RETRY_INTERVAL{500};

    // drainRetryInterval: how soon a batch that failed while stopping is sent again.
    explicit NetworkQueueWorker(std::chrono::milliseconds drainRetryInterval = DRAIN_RETRY_INTERVAL);
    ~NetworkQueueWorker() override;
    Q_DISABLE_COPY_MOVE(NetworkQueueWorker)

Q_SIGNALS:
    void finalized();

public Q_SLOTS:
    void onSendEvent(LogProvider::_id id, const QJsonObject& event);
    void onSendOptions(LogProvider::_id id, const QJsonObject& options);
    void onSendGlobalOptions(const QJsonObject& options);
    void onRegisteredProvider(LogProvider::_id id);
    void onUnregisteredProvider(LogProvider::_id id);
    void onStart();
    void onFinish();
    void onStopped();
    void onProcess();
    void onReply(QNetworkReply* reply);
    void onSslError(QNetworkReply* reply, const QList<QSslError>& errors);

private:
    struct QueuedEvent
    {
        bool inFlight = false;
        QJsonObject event;
    };
    struct ProviderQueue
    {
        bool removeWhenDrained = false;
        QNetworkReply* reply = nullptr;
        // In-flight events are always the oldest ones, at the front.
        std::deque<QueuedEvent> events;
        QJsonObject options;
        bool overflowing = false;
    };

    QNetworkAccessManager& manager();
    void sendBatch(LogProvider::_id id, ProviderQueue& queue);
    void checkDrained();

    const std::chrono::milliseconds m_drainRetryInterval;
    bool m_stopping = false;
    QTimer* m_timer = nullptr;
    QNetworkAccessManager* m_manager = nullptr;
    // The proxy of the global options, for the manager made later.
    std::optional<QNetworkProxy> m_proxy;
    std::map<LogProvider::_id, ProviderQueue> m_providers;
};

} // namespace telemetry::internal
