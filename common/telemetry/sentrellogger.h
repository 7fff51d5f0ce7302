#pragma once

#include "common/telemetry/initializer.h"
#include "common/telemetry/loggerinterface.h"

#include <QMap>
#include <QMutex>

#include <atomic>

namespace telemetry::sentrel {

// Who sends: copied into every event and collector record.
struct SourceInfo
{
    QString vendor;
    QString product;
    QString application;
    QString version;
    QString user;
    QString host;
};

// Operational events for the event collector, each wrapped into the collector's record.
class SentrelLogger final : public internal::LoggerInterface, public common::Initializer
{
    Q_OBJECT
public:
    static SentrelLogger& instance();

    void setSourceInfo(const SourceInfo& info);

    void applyOptions(const QJsonObject& options) override;
    void log(const QJsonObject& event) override;
    QJsonValue fieldValue(const QString& key) const override;
    void setFieldValues(const QJsonObject& fields) override;
    void removeFields(std::initializer_list<QString> keys) override;
    void reset() override;

    // Completes an event in place: base keys, then persistent fields, then the
    // event's own keys, later ones winning. Takes the next priority.
    void buildEvent(QJsonObject& event);
    QJsonObject buildEnvelope(const QJsonObject& event) const;

    void logEvent(const QString& name, const QString& category);
    void logInfo(const QJsonObject& event);
    void logWarning(const QJsonObject& event);

private:
    SentrelLogger();
    ~SentrelLogger() override;
    Q_DISABLE_COPY_MOVE(SentrelLogger)

    SourceInfo m_source;
    QMap<QString, QJsonValue> m_fields;
    std::atomic<qint64> m_priorityCounter{0};
    mutable QMutex m_mutex;
};

} // namespace telemetry::sentrel
