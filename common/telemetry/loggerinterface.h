#pragma once

#include "common/telemetry/logprovider.h"

#include <QJsonValue>
#include <QString>

#include <atomic>
#include <initializer_list>

namespace telemetry::internal {

// What the audit, RMM and Sentrel loggers share. They may be called from any thread.
class LoggerInterface : public LogProvider
{
    Q_OBJECT
public:
    ~LoggerInterface() override;
    Q_DISABLE_COPY_MOVE(LoggerInterface)

    virtual void applyOptions(const QJsonObject& options) = 0;
    // Emits the event unchanged while the logger is enabled.
    virtual void log(const QJsonObject& event);
    virtual QJsonValue fieldValue(const QString& key) const = 0;
    virtual void setFieldValues(const QJsonObject& fields) = 0;
    virtual void removeFields(std::initializer_list<QString> keys) = 0;

    bool isEnabled() const { return m_enabled.load(); }

protected:
    LoggerInterface();

    // The first step of every applyOptions: a bool "enabled" switches the logger.
    void applyEnabled(const QJsonObject& options);
    void disable() { m_enabled.exchange(false); }

private:
    std::atomic_bool m_enabled{true};
};

} // namespace telemetry::internal
