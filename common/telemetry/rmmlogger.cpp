/*
 * Translates the plug-in logger's options into the keys the network worker reads. url and method
 * pass through, and token becomes the rd-api-key header beside a JSON content type. The logger
 * keeps no fields, so the field setters do nothing and fieldValue returns a null value. log is
 * inherited unchanged.
 */
#include "common/telemetry/rmmlogger.h"

namespace telemetry::rmm {

RmmLogger& RmmLogger::instance()
{
    static RmmLogger logger;
    return logger;
}

RmmLogger::RmmLogger() = default;

RmmLogger::~RmmLogger() = default;

void RmmLogger::applyOptions(const QJsonObject& options)
{
    applyEnabled(options);
    const QJsonObject headers{
        {QStringLiteral("rd-api-key"), options.value(QStringLiteral("token")).toString()},
        {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
    };
    const QJsonObject translated{
        {QStringLiteral("url"), options.value(QStringLiteral("url")).toString()},
        {QStringLiteral("method"), options.value(QStringLiteral("method")).toString()},
        {QStringLiteral("request_header"), headers},
    };
    Q_EMIT sendOptions(id(), translated);
}

QJsonValue RmmLogger::fieldValue(const QString&) const
{
    return QJsonValue();
}

void RmmLogger::setFieldValues(const QJsonObject&) {}

void RmmLogger::removeFields(std::initializer_list<QString>) {}

void RmmLogger::reset()
{
    // Disabled until the options enable the logger again.
    disable();
    Initializer::reset();
}

} // namespace telemetry::rmm
