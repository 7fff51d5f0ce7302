/*
 * Prepares audit events before they go to the sink. Each logged event gets the stored fields, a
 * strictly increasing creation time and, where present, flat search texts of its extraInfo,
 * oldValue and newValue objects. The fields and the last creation time share one mutex, so log and
 * the field setters may run on different threads. The rest of log works on a local copy of the
 * event. reset disables the logger and clears its initialized mark.
 */
#include "common/telemetry/auditlogger.h"

#include <QMutexLocker>
#include <QPair>
#include <QVector>

#include <chrono>

namespace telemetry::audit {

namespace {

// Booleans become enable or disable and numbers their integer text. Anything else gives its
// string, which is empty for objects, arrays and null.
QString valueText(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool() ? QStringLiteral("enable") : QStringLiteral("disable");
    if (value.isDouble())
        return QString::number(value.toInt());
    return value.toString();
}

// The items in their "order" as one text. An item whose order names no slot
// is left out: the slots are exactly as many as the items.
QString extraInfoSearch(const QJsonObject& extraInfo)
{
    // Example: {x: {order 1, label "b", value true}, y: {order 0, label "a", value 5}} gives "a 5
    // b enable". If two items share one order, the one whose key sorts last wins.
    QVector<QPair<QString, QString>> items(extraInfo.size());
    for (auto it = extraInfo.constBegin(); it != extraInfo.constEnd(); ++it) {
        const QJsonObject item = it.value().toObject();
        const int order = item.value(QStringLiteral("order")).toInt();
        if (order < 0 || order >= items.size())
            continue;
        items[order] = {item.value(QStringLiteral("label")).toString(),
                        valueText(item.value(QStringLiteral("value")))};
    }
    QString text;
    for (const auto& item : qAsConst(items)) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += item.first + QLatin1Char(' ') + item.second;
    }
    return text;
}

// Joins the values' string texts with spaces, in key order.
QString valuesSearch(const QJsonObject& values)
{
    QString text;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += it.value().toString();
    }
    return text;
}

qint64 nowMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// A function-local static, built once on first use and kept until the program ends.
AuditLogger& AuditLogger::instance()
{
    static AuditLogger logger;
    return logger;
}

AuditLogger::AuditLogger() = default;

AuditLogger::~AuditLogger() = default;

void AuditLogger::applyOptions(const QJsonObject& options)
{
    applyEnabled(options);
    Q_EMIT sendOptions(id(), options);
}

void AuditLogger::log(const QJsonObject& event)
{
    if (!isEnabled())
        return;
    const qint64 now = nowMilliseconds();
    QJsonObject copy = event;
    qint64 createdAt = 0;
    {
        QMutexLocker lock(&m_mutex);
        // Stored fields overwrite keys of the same name in the event.
        for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it)
            copy.insert(it.key(), it.value());
        // Example: with last 1000 and now 1000 the event gets 1001, and with now 1005 it gets
        // 1005. The value never falls back, even when the clock does.
        createdAt = m_lastCreatedAt < now ? now : m_lastCreatedAt + 1;
        m_lastCreatedAt = createdAt;
    }
    copy.insert(QStringLiteral("createdAt"), createdAt);

    if (copy.contains(QStringLiteral("extraInfo"))) {
        const QString text = extraInfoSearch(copy.value(QStringLiteral("extraInfo")).toObject());
        if (!text.isEmpty())
            copy.insert(QStringLiteral("extraInfoSearch"), text);
    }
    // oldValue gives oldValueSearch and newValue gives newValueSearch; empty texts add no key.
    for (const QString& key : {QStringLiteral("oldValue"), QStringLiteral("newValue")}) {
        if (!copy.contains(key))
            continue;
        const QString text = valuesSearch(copy.value(key).toObject());
        if (!text.isEmpty())
            copy.insert(key + QStringLiteral("Search"), text);
    }
    Q_EMIT sendEvent(id(), copy);
}

QJsonValue AuditLogger::fieldValue(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_fields.value(key, QJsonValue());
}

void AuditLogger::setFieldValues(const QJsonObject& fields)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        m_fields.insert(it.key(), it.value());
}

void AuditLogger::removeFields(std::initializer_list<QString> keys)
{
    QMutexLocker lock(&m_mutex);
    if (keys.size() == 0) {
        m_fields.clear();
        return;
    }
    for (const QString& key : keys)
        m_fields.remove(key);
}

void AuditLogger::reset()
{
    // Disabled first, so events logged after reset are dropped until options enable the logger
    // again.
    disable();
    Initializer::reset();
}

qint64 AuditLogger::lastCreatedAt() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastCreatedAt;
}

// Later times go past this value: with 5000 set and the clock at 4000, the next event gets 5001.
void AuditLogger::setLastCreatedAt(qint64 createdAt)
{
    QMutexLocker lock(&m_mutex);
    m_lastCreatedAt = createdAt;
}

} // namespace telemetry::audit
