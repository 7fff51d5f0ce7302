/*
 * Completes operational events and wraps each one in a collector record before handing it to
 * LoggerInterface::log, through one process-wide instance. log copies the event, has buildEvent
 * add source info, persistent fields, a timestamp and the next priority, and then has
 * buildEnvelope wrap the result. Source info and fields are shared state guarded by m_mutex, and
 * the priority counter is atomic. Call setSourceInfo before logging; otherwise every record
 * carries empty host, product and version texts.
 */
#include "common/telemetry/sentrellogger.h"

#include <QDateTime>
#include <QMutexLocker>

namespace telemetry::sentrel {

namespace {

// Written under "severity" by logEvent, logInfo and logWarning.
constexpr int SEVERITY_INFO = 6;
constexpr int SEVERITY_WARNING = 4;

} // namespace

SentrelLogger& SentrelLogger::instance()
{
    // A function-local static, so it is constructed once on the first call, and C++ makes that
    // first construction thread-safe.
    static SentrelLogger logger;
    return logger;
}

SentrelLogger::SentrelLogger() = default;

SentrelLogger::~SentrelLogger() = default;

void SentrelLogger::setSourceInfo(const SourceInfo& info)
{
    QMutexLocker lock(&m_mutex);
    m_source = info;
}

void SentrelLogger::applyOptions(const QJsonObject& options)
{
    applyEnabled(options);
    QJsonObject translated = options;
    // The token is copied into a nested request_header object. An absent or non-string token
    // becomes an empty tokenParam, because QJsonValue::toString returns an empty string for those.
    translated.insert(
        QStringLiteral("request_header"),
        QJsonObject{{QStringLiteral("tokenParam"), options.value(QStringLiteral("token")).toString()}});
    Q_EMIT sendOptions(id(), translated);
}

void SentrelLogger::log(const QJsonObject& event)
{
    // A disabled logger drops the event before buildEvent runs, so it uses up no priority number.
    if (!isEnabled())
        return;
    QJsonObject completed = event;
    // buildEvent and buildEnvelope each lock m_mutex and release it on return. Nesting one call
    // inside the other would deadlock on this non-recursive mutex.
    buildEvent(completed);
    LoggerInterface::log(buildEnvelope(completed));
}

void SentrelLogger::buildEvent(QJsonObject& event)
{
    QMutexLocker lock(&m_mutex);
    // The pre-increment gives the first event priority 1, the next 2, and so on.
    QJsonObject built{
        {QStringLiteral("type"), QStringLiteral("event")},
        {QStringLiteral("src_host"), m_source.host},
        {QStringLiteral("prod_name"), m_source.product},
        {QStringLiteral("app_name"), m_source.application},
        {QStringLiteral("agent_time"), QDateTime::currentMSecsSinceEpoch()},
        {QStringLiteral("priority"), ++m_priorityCounter},
    };
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it)
        built.insert(it.key(), it.value());
    for (auto it = event.constBegin(); it != event.constEnd(); ++it)
        built.insert(it.key(), it.value());
    event = built;
}

QJsonObject SentrelLogger::buildEnvelope(const QJsonObject& event) const
{
    QMutexLocker lock(&m_mutex);
    return QJsonObject{
        {QStringLiteral("time"), event.value(QStringLiteral("agent_time"))},
        {QStringLiteral("host"), m_source.host},
        {QStringLiteral("vendor"), m_source.vendor},
        {QStringLiteral("source"), QStringLiteral("Default")},
        {QStringLiteral("version"), m_source.version},
        {QStringLiteral("keyValue"), event},
        {QStringLiteral("log"), QString()},
    };
}

void SentrelLogger::logEvent(const QString& name, const QString& category)
{
    log(QJsonObject{{QStringLiteral("name"), name},
                    {QStringLiteral("category"), category},
                    {QStringLiteral("severity"), SEVERITY_INFO}});
}

void SentrelLogger::logInfo(const QJsonObject& event)
{
    QJsonObject copy = event;
    // Overwrites any severity the caller already put in the event.
    copy.insert(QStringLiteral("severity"), SEVERITY_INFO);
    log(copy);
}

void SentrelLogger::logWarning(const QJsonObject& event)
{
    QJsonObject copy = event;
    copy.insert(QStringLiteral("severity"), SEVERITY_WARNING);
    log(copy);
}

QJsonValue SentrelLogger::fieldValue(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    // A key that is not stored yields an empty-string value rather than Undefined.
    return m_fields.value(key, QJsonValue(QString()));
}

void SentrelLogger::setFieldValues(const QJsonObject& fields)
{
    QMutexLocker lock(&m_mutex);
    // Merges into the stored fields: existing keys are overwritten and keys not in the argument
    // are kept.
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        m_fields.insert(it.key(), it.value());
}

void SentrelLogger::removeFields(std::initializer_list<QString> keys)
{
    QMutexLocker lock(&m_mutex);
    // Keys that are not stored are ignored.
    for (const QString& key : keys)
        m_fields.remove(key);
}

void SentrelLogger::reset()
{
    // Disables first, so log drops events from here on. Source info and stored fields are not
    // cleared here.
    disable();
    Initializer::reset();
}

} // namespace telemetry::sentrel
