#pragma once

#include "common/telemetry/logprovider.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace telemetry {

// Signals spell the id type as "LogProvider::_id", the name it is registered under.
using internal::LogProvider;

// The viewer's sink: every event becomes one message of the controller channel,
// which logs it on the viewer's behalf.
class IpcLogSender final : public QObject
{
    Q_OBJECT
public:
    IpcLogSender();
    ~IpcLogSender() override;
    Q_DISABLE_COPY_MOVE(IpcLogSender)

    void registerProvider(internal::LogProvider* provider, const QString& cmdName);
    void unregisterProvider(internal::LogProvider* provider);

Q_SIGNALS:
    void commandDataReady(const QString& cmdName, const QByteArray& data);

public Q_SLOTS:
    void onSendEvent(LogProvider::_id id, const QJsonObject& event);
    void onSendOptions(LogProvider::_id id, const QJsonObject& options);

private:
    QMap<LogProvider::_id, QString> m_commands;
};

} // namespace telemetry
