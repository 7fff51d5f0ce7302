/*
 * Loads the fixture file, a JSON object naming a domain and a list of devices, into a
 * FixtureWorld. It returns an error message instead when the file cannot be read, is not a JSON
 * object or has no domain. Device entries are read leniently: missing fields become empty strings
 * or 0.
 */
#include "tools/device-sim/fixturedevices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace devicesim {

std::variant<FixtureWorld, QString> readFixture(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("%1 is not a JSON object: %2").arg(path, error.errorString());
    const QJsonObject root = document.object();

    FixtureWorld world;
    world.domain = root.value(QStringLiteral("morvaDomain")).toString();
    if (world.domain.isEmpty())
        return QStringLiteral("%1 has no \"morvaDomain\"").arg(path);
    // A missing or non-array "devices" gives an empty list, so a fixture with only a domain loads
    // with no devices.
    for (const QJsonValue& item : root.value(QStringLiteral("devices")).toArray()) {
        const QJsonObject device = item.toObject();
        const QJsonObject portal = device.value(QStringLiteral("portal")).toObject();
        const QJsonObject xmpp = device.value(QStringLiteral("xmpp")).toObject();
        FixtureDevice entry;
        // Token and login are lower-cased, matching the lower-cased device names of script lines.
        entry.token = portal.value(QStringLiteral("mdm_token")).toString().toLower();
        entry.login = xmpp.value(QStringLiteral("login")).toString().toLower();
        entry.password = xmpp.value(QStringLiteral("password")).toString();
        entry.osType = portal.value(QStringLiteral("os_type")).toInt();
        entry.loxiToken = device.value(QStringLiteral("loxiToken")).toString();
        // An entry without a token or a login is skipped silently rather than failing the load.
        if (entry.token.isEmpty() || entry.login.isEmpty())
            continue;
        world.devices.append(entry);
    }
    return world;
}

} // namespace devicesim
