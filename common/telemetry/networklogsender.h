#pragma once

#include "common/telemetry/logprovider.h"

#include <chrono>

class QThread;

namespace telemetry {

namespace internal {
class NetworkQueueWorker;
}
// Signals spell the id type as "LogProvider::_id", the name it is registered under.
using internal::LogProvider;

// The controller's sink: posts every registered provider's events from the
// thread "NetworkLogSender_Thread".
class NetworkLogSender final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DRAIN_TIMEOUT{3000};

    explicit NetworkLogSender(QObject* parent = nullptr);
    ~NetworkLogSender() override;
    Q_DISABLE_COPY_MOVE(NetworkLogSender)

    void registerProvider(internal::LogProvider* provider);
    void unregisterProvider(internal::LogProvider* provider);
    // Gives the queues up to DRAIN_TIMEOUT to drain, then ends the thread. Blocks the caller.
    void stop();

Q_SIGNALS:
    void registeredProvider(LogProvider::_id id);
    void unregisteredProvider(LogProvider::_id id);
    // {"proxy": {"enabled", "host", "port", "user", "password"}}
    void sendGlobalOptions(const QJsonObject& options);
    void stopped();

private:
    QThread* m_thread = nullptr;
    internal::NetworkQueueWorker* m_worker = nullptr;
};

} // namespace telemetry
