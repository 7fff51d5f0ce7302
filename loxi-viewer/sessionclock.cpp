/*
 * Formats session times and builds the JSON record of a session event. durationText shows a
 * non-negative span as HH:mm:ss, with a day count before it when there are whole days.
 * timeZoneText gives the whole hours of a UTC offset with a sign. sessionEvent stamps an event
 * with the local time and that offset.
 */
#include "loxi-viewer/sessionclock.h"

#include "common/constants/productconstants.h"

#include <QDateTime>
#include <QTime>

namespace sessionclock {

QString durationText(qint64 milliseconds)
{
    constexpr qint64 msPerDay = 24 * 60 * 60 * 1000;
    // Negative spans count as zero. For example, 90061000 ms is 1 day plus 3661000 ms, which gives
    // 1.01:01:01.
    const qint64 span = qMax<qint64>(milliseconds, 0);
    const qint64 days = span / msPerDay;
    const QString time = QTime::fromMSecsSinceStartOfDay(int(span % msPerDay)).toString(QStringLiteral("HH:mm:ss"));
    return days > 0 ? QString::number(days) + QLatin1Char('.') + time : time;
}

QString timeZoneText(int offsetFromUtcSeconds)
{
    // Integer division drops the minutes toward zero: 19800 s gives +5 and -12600 s gives -3,
    // while a zero offset gives 0 with no sign.
    const int hours = offsetFromUtcSeconds / 3600;
    return hours > 0 ? QStringLiteral("+%1").arg(hours) : QString::number(hours);
}

QJsonObject sessionEvent(const SessionSource& source, const QString& eventName, qint64 eventData)
{
    const QDateTime now = QDateTime::currentDateTime();
    QJsonObject event{
        {QStringLiteral("sessionId"), source.sessionId},
        {QStringLiteral("eventDate"), now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))},
        {QStringLiteral("timeZone"), timeZoneText(now.offsetFromUtc())},
        {QStringLiteral("subdomain"), source.subdomain},
        {QStringLiteral("viewerVersion"), PRODUCT_VERSION},
        {QStringLiteral("agentId"), source.agentId},
        {QStringLiteral("eventType"), QStringLiteral("SessionInformation")},
        {QStringLiteral("eventName"), eventName},
        {QStringLiteral("isChromoting"), true},
    };
    // A zero eventData leaves the key out of the event.
    if (eventData != 0)
        event.insert(QStringLiteral("eventData"), QString::number(eventData));
    return event;
}

} // namespace sessionclock
