/*
 * Moves the "telemetry/Sentrel" group between the settings store, a JSON object and the record's
 * fields. Both reading paths keep the current host and token when the incoming one is empty. Both
 * writing paths always put out all three values.
 */
#include "common/settings/sentrelsettings.h"

#include "common/constants/settingsconstants.h"
#include "common/settings/settingsstore.h"

#include <QJsonObject>
#include <QSettings>

namespace common::settings {

bool SentrelSettings::fromJson(const QJsonObject& object)
{
    const QJsonObject group = object.value(SENTREL_SETTINGS_GROUP).toObject();
    // An absent or empty group leaves every field as it was and still reports success.
    if (group.isEmpty())
        return true;
    // toBool(enabled) keeps the current flag when the key is missing or is not a JSON boolean.
    enabled = group.value(KEY_ENABLED).toBool(enabled);
    // Going through QVariant also accepts a JSON number, so 42 becomes "42" instead of being
    // dropped.
    const QString newHost = group.value(KEY_HOST).toVariant().toString();
    if (!newHost.isEmpty())
        host = newHost;
    const QString newToken = group.value(KEY_TOKEN).toVariant().toString();
    if (!newToken.isEmpty())
        token = newToken;
    return true;
}

bool SentrelSettings::read(QSettings& settings)
{
    settings.beginGroup(SENTREL_SETTINGS_GROUP);
    enabled = readBool(settings, KEY_ENABLED, enabled);
    const QString newHost = settings.value(KEY_HOST).toString();
    if (!newHost.isEmpty())
        host = newHost;
    const QString newToken = settings.value(KEY_TOKEN).toString();
    if (!newToken.isEmpty())
        token = newToken;
    settings.endGroup();
    return true;
}

bool SentrelSettings::toJson(QJsonObject& object) const
{
    object.insert(SENTREL_SETTINGS_GROUP,
                  QJsonObject{{KEY_ENABLED, enabled}, {KEY_HOST, host}, {KEY_TOKEN, token}});
    return true;
}

bool SentrelSettings::write(QSettings& settings) const
{
    settings.beginGroup(SENTREL_SETTINGS_GROUP);
    settings.setValue(KEY_ENABLED, enabled);
    settings.setValue(KEY_HOST, host);
    settings.setValue(KEY_TOKEN, token);
    settings.endGroup();
    return true;
}

} // namespace common::settings
