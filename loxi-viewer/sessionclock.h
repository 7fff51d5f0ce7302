#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

// The session clock of the status bar and the session records the window
// hands to the telemetry loggers.
namespace sessionclock {

// "HH:mm:ss" for a session under a day; the day count and "." before it once a
// day has passed ("1.02:03:04"). A negative span (the clock was set back) is 0.
QString durationText(qint64 milliseconds);

// The local offset from UTC in whole hours: "+3", "0", "-5".
QString timeZoneText(int offsetFromUtcSeconds);

struct SessionSource
{
    QString sessionId;
    QString subdomain;
    QString agentId;
};

// The record of one session event as the plug-in log collects it; eventData
// travels as decimal text and only when it is not 0.
QJsonObject sessionEvent(const SessionSource& source, const QString& eventName, qint64 eventData);

} // namespace sessionclock
