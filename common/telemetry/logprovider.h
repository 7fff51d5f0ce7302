#pragma once

#include <QJsonObject>
#include <QObject>

namespace telemetry::internal {

// Anything that hands telemetry events and delivery options to a sink.
class LogProvider : public QObject
{
    Q_OBJECT
public:
    // The provider's address: two live providers never share one.
    using _id = quintptr;

    ~LogProvider() override;
    Q_DISABLE_COPY_MOVE(LogProvider)

    _id id() const { return reinterpret_cast<_id>(this); }

    // Registers the id type under the name the signals use, so that queued
    // connections can carry it. Every receiver of provider signals calls this.
    static void registerIdType();

Q_SIGNALS:
    void sendEvent(LogProvider::_id id, const QJsonObject& event);
    void sendOptions(LogProvider::_id id, const QJsonObject& options);

protected:
    LogProvider();
};

} // namespace telemetry::internal
