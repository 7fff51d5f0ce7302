#pragma once

#include <QJsonObject>
#include <QList>
#include <QSignalSpy>
#include <QString>

namespace testsupport {

// The Sentrel events a spy on the logger's sendEvent caught, by their name.
inline QList<QJsonObject> sentrelEvents(const QSignalSpy& spy, const QString& name)
{
    QList<QJsonObject> events;
    for (const QList<QVariant>& arguments : spy) {
        const QJsonObject keyValue = arguments.at(1).toJsonObject().value(QLatin1String("keyValue")).toObject();
        if (keyValue.value(QLatin1String("name")).toString() == name)
            events.append(keyValue);
    }
    return events;
}

} // namespace testsupport
