#pragma once

#include "common/telemetry/initializer.h"
#include "common/telemetry/loggerinterface.h"

#include <QMap>
#include <QMutex>

namespace telemetry::audit {

// Audit events: the persistent fields, a creation time that never repeats, and
// flat search texts of the structured parts.
class AuditLogger final : public internal::LoggerInterface, public common::Initializer
{
    Q_OBJECT
public:
    static AuditLogger& instance();

    void applyOptions(const QJsonObject& options) override;
    void log(const QJsonObject& event) override;
    QJsonValue fieldValue(const QString& key) const override;
    void setFieldValues(const QJsonObject& fields) override;
    // An empty list removes every field.
    void removeFields(std::initializer_list<QString> keys) override;
    void reset() override;

    qint64 lastCreatedAt() const;
    void setLastCreatedAt(qint64 createdAt);

private:
    AuditLogger();
    ~AuditLogger() override;
    Q_DISABLE_COPY_MOVE(AuditLogger)

    QMap<QString, QJsonValue> m_fields;
    qint64 m_lastCreatedAt = 0;
    mutable QMutex m_mutex;
};

} // namespace telemetry::audit
