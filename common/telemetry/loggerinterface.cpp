/*
 * log forwards an event only while the logger is enabled. applyEnabled changes that state only
 * when the options carry a bool "enabled".
 */
#include "common/telemetry/loggerinterface.h"

namespace telemetry::internal {

LoggerInterface::LoggerInterface() = default;

LoggerInterface::~LoggerInterface() = default;

void LoggerInterface::log(const QJsonObject& event)
{
    if (!isEnabled())
        return;
    Q_EMIT sendEvent(id(), event);
}

void LoggerInterface::applyEnabled(const QJsonObject& options)
{
    const QJsonValue enabled = options.value(QStringLiteral("enabled"));
    // A missing or non-bool value keeps the current state.
    if (enabled.isBool())
        m_enabled.exchange(enabled.toBool());
}

} // namespace telemetry::internal
