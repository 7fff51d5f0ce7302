/*
 * Reads the parts of a portal event message. Each helper accepts values of the wrong type and
 * returns an empty result for them, so a malformed message never throws.
 */
#include "assistant/events/portalevent.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace portalevent {

QJsonObject parse(const QString& body)
{
    return QJsonDocument::fromJson(body.toUtf8()).object();
}

QList<int> ids(const QJsonValue& value)
{
    QList<int> result;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array) {
        // Elements that are not numbers, such as strings or objects, are skipped.
        if (element.isDouble())
            result.append(element.toInt(0));
    }
    return result;
}

QList<QJsonObject> addressChanges(const QJsonValue& value)
{
    QList<QJsonObject> result;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array) {
        const QJsonObject object = element.toObject();
        // Only the presence of both keys is checked, not the types of their values.
        if (object.contains(QLatin1String("jid")) && object.contains(QLatin1String("token")))
            result.append(object);
    }
    return result;
}

} // namespace portalevent
