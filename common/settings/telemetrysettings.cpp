/*
 * Reads and writes the telemetry proxy's five fields in the "Telemetry" group of the settings
 * store. The JSON methods leave the object untouched and report success, so this group is not
 * exchanged as JSON. Unlike the Sentrel group, each read replaces every field, and a missing value
 * becomes false, empty or zero.
 */
#include "common/settings/telemetrysettings.h"

#include "common/constants/settingsconstants.h"
#include "common/settings/settingsstore.h"

#include <QSettings>

#include <limits>

namespace common::settings {

bool TelemetrySettings::fromJson(const QJsonObject&)
{
    return true;
}

bool TelemetrySettings::read(QSettings& settings)
{
    settings.beginGroup(TELEMETRY_SETTINGS_GROUP);
    proxyEnabled = readBool(settings, KEY_PROXY_ENABLED, false);
    proxyHost = settings.value(KEY_PROXY_HOST, QString()).toString();
    // Cutting an out-of-range number to 16 bits would aim at some other port.
    const int port = readInt(settings, KEY_PROXY_PORT, 0);
    // Only 0 to 65535 fit; anything else is reported and stored in memory as 0.
    if (port < 0 || port > std::numeric_limits<quint16>::max()) {
        qWarning("Settings value %s/%s is not a port number: %d", qUtf8Printable(TELEMETRY_SETTINGS_GROUP),
                 qUtf8Printable(KEY_PROXY_PORT), port);
        proxyPort = 0;
    } else {
        proxyPort = static_cast<quint16>(port);
    }
    proxyUser = settings.value(KEY_PROXY_USER, QString()).toString();
    proxyPassword = settings.value(KEY_PROXY_PASSWORD, QString()).toString();
    settings.endGroup();
    return true;
}

bool TelemetrySettings::toJson(QJsonObject&) const
{
    return true;
}

bool TelemetrySettings::write(QSettings& settings) const
{
    settings.beginGroup(TELEMETRY_SETTINGS_GROUP);
    settings.setValue(KEY_PROXY_ENABLED, proxyEnabled);
    settings.setValue(KEY_PROXY_HOST, proxyHost);
    // Stored as a plain number so that readInt reads it back on the next read.
    settings.setValue(KEY_PROXY_PORT, int(proxyPort));
    settings.setValue(KEY_PROXY_USER, proxyUser);
    settings.setValue(KEY_PROXY_PASSWORD, proxyPassword);
    settings.endGroup();
    return true;
}

} // namespace common::settings
