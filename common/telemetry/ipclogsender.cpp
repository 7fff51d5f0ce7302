/*
 * Forwards each registered provider's events as compact JSON, emitted as command data under the
 * command name given at registration; options are dropped. Provider signals reach the slots
 * through queued connections, so the events are handled on this object's thread. The constructor
 * registers the id type for that.
 */
#include "common/telemetry/ipclogsender.h"

#include <QJsonDocument>
#include <QtDebug>

namespace telemetry {

IpcLogSender::IpcLogSender()
{
    internal::LogProvider::registerIdType();
}

IpcLogSender::~IpcLogSender() = default;

void IpcLogSender::registerProvider(internal::LogProvider* provider, const QString& cmdName)
{
    // UniqueConnection keeps a repeated registration from doubling delivery; the second
    // registration only replaces the command name.
    connect(provider, &internal::LogProvider::sendOptions, this, &IpcLogSender::onSendOptions,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(provider, &internal::LogProvider::sendEvent, this, &IpcLogSender::onSendEvent,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    m_commands.insert(provider->id(), cmdName);
}

void IpcLogSender::unregisterProvider(internal::LogProvider* provider)
{
    disconnect(provider, &internal::LogProvider::sendOptions, this, &IpcLogSender::onSendOptions);
    disconnect(provider, &internal::LogProvider::sendEvent, this, &IpcLogSender::onSendEvent);
    m_commands.remove(provider->id());
}

void IpcLogSender::onSendEvent(internal::LogProvider::_id id, const QJsonObject& event)
{
    const auto it = m_commands.constFind(id);
    // Events from unknown providers are dropped, including events queued before
    // unregisterProvider.
    if (it == m_commands.constEnd())
        return;
    const QByteArray json = QJsonDocument(event).toJson(QJsonDocument::Compact);
    qDebug().noquote() << QString::fromUtf8(json);
    Q_EMIT commandDataReady(it.value(), json);
}

void IpcLogSender::onSendOptions(internal::LogProvider::_id, const QJsonObject&)
{
    // A viewer's loggers deliver nothing themselves; their options stay in the viewer.
}

} // namespace telemetry
