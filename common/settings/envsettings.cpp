/*
 * Reads and writes the environment name and location in the Environment group of a QSettings
 * store. The JSON methods do nothing and report success.
 */
#include "common/settings/envsettings.h"

#include "common/constants/settingsconstants.h"

#include <QSettings>

namespace common::settings {

bool EnvSettings::fromJson(const QJsonObject&)
{
    return true;
}

bool EnvSettings::read(QSettings& settings)
{
    const QString previousLocation = location;
    settings.beginGroup(ENVIRONMENT_SETTINGS_GROUP);
    location = settings.value(KEY_LOCATION, QString()).toString();
    if (location.isEmpty())
        location = settings.value(KEY_DEFAULT_LOCATION, previousLocation).toString();
    name = settings.value(KEY_NAME, name).toString();
    settings.endGroup();
    return true;
}

bool EnvSettings::toJson(QJsonObject&) const
{
    return true;
}

bool EnvSettings::write(QSettings& settings) const
{
    settings.beginGroup(ENVIRONMENT_SETTINGS_GROUP);
    settings.setValue(KEY_NAME, name);
    settings.setValue(KEY_LOCATION, location);
    settings.endGroup();
    return true;
}

} // namespace common::settings
