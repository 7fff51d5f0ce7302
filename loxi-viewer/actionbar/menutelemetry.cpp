/*
 * Turns menu activity into info records of the telemetry logger. Each record has category UI, a
 * type, and the name repeated as rule_name with a hit count of 1. follow logs every later trigger
 * of an action under its icon text, through a connection that lasts as long as the action;
 * logExecuted serves callers that have no action.
 */
#include "loxi-viewer/actionbar/menutelemetry.h"

#include "common/telemetry/sentrellogger.h"

#include <QAction>

namespace menutelemetry {

namespace {

void logEvent(const QString& type, const QString& name)
{
    telemetry::sentrel::SentrelLogger::instance().logInfo({
        {QStringLiteral("category"), QStringLiteral("UI")},
        {QStringLiteral("type"), type},
        {QStringLiteral("name"), name},
        {QStringLiteral("rule_name"), name},
        {QStringLiteral("rule_hit_count"), 1},
    });
}

} // namespace

void logTriggered(const QAction& action)
{
    const QString type = !action.isCheckable() ? QStringLiteral("execute")
                         : action.isChecked()  ? QStringLiteral("check")
                                               : QStringLiteral("uncheck");
    logEvent(type, action.iconText());
}

void logExecuted(const QString& name)
{
    logEvent(QStringLiteral("execute"), name);
}

void follow(QAction* action)
{
    QObject::connect(action, &QAction::triggered, action, [action] { logTriggered(*action); });
}

} // namespace menutelemetry
