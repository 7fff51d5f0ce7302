#include "common/settings/hostsettings.h"

#include "common/constants/settingsconstants.h"
#include "common/settings/settingsstore.h"

#include <QJsonValue>
#include <QSettings>

#include <cmath>
#include <limits>

namespace {

// Three of the settings are texts; the others are whole numbers.
const QString& hostSettingType(const char* path)
{
    for (const char* text :
         {HOST_SETTING_ENVIRONMENT_NAME, HOST_SETTING_USE_256_COLORS, HOST_SETTING_USE_COPY_RECT})
        if (qstrcmp(path, text) == 0)
            return HOST_SETTING_TYPE_STRING;
    return HOST_SETTING_TYPE_DWORD;
}

// An INI file returns every value as text; a whole number in the 32-bit range
// is given back as the number it was stored as.
QVariant typedValue(const QVariant& value)
{
    if (value.userType() != QMetaType::QString)
        return value;
    bool ok = false;
    const int number = value.toString().toInt(&ok);
    return ok ? QVariant(number) : value;
}

// Puts the value at "Group/Sub/Key" into nested maps, creating the groups on the way.
void insertAtPath(QVariantMap& map, QStringList path, const QVariant& value)
{
    const QString head = path.takeFirst();
    if (path.isEmpty()) {
        map.insert(head, value);
        return;
    }
    QVariantMap child = map.value(head).toMap();
    insertAtPath(child, std::move(path), value);
    map.insert(head, child);
}

// A JSON number that is whole and fits a signed 32-bit integer; anything else is 0.
int dwordValue(const QString& path, const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number) && std::trunc(number) == number &&
            number >= double(std::numeric_limits<qint32>::min()) &&
            number <= double(std::numeric_limits<qint32>::max()))
            return int(number);
    }
    qWarning("Host setting %s is not a whole 32-bit number, 0 is stored", qUtf8Printable(path));
    return 0;
}

} // namespace

QVariantMap readHostSettings()
{
    const auto settings = common::settings::createUserSettings();
    // The environment group is always answered, also when no name is stored.
    QVariantMap result{{ENVIRONMENT_SETTINGS_GROUP, QVariantMap()}};
    for (const char* path : HOST_SETTINGS_KEYS) {
        const QVariant value = settings->value(QLatin1String(path));
        if (!value.isValid() || value.isNull())
            continue;
        QVariant answer = value;
        if (hostSettingType(path) == HOST_SETTING_TYPE_DWORD)
            answer = typedValue(value);
        else if (qstrcmp(path, HOST_SETTING_ENVIRONMENT_NAME) == 0)
            answer = value.toString();
        insertAtPath(result, QString::fromLatin1(path).split(QLatin1Char('/')), answer);
    }
    return result;
}

void writeHostSettings(const QJsonObject& object)
{
    const auto settings = common::settings::createUserSettings();
    for (const char* path : HOST_SETTINGS_KEYS) {
        const QString fullPath = QLatin1String(path);
        writeHostSetting(fullPath, hostSettingType(path), *settings,
                         hostSettingsGroupObject(object, fullPath));
    }
    settings->sync();
}

QString hostSettingKeyName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QJsonObject hostSettingsGroupObject(const QJsonObject& object, const QString& path)
{
    QStringList groups = path.split(QLatin1Char('/'));
    groups.removeLast();
    QJsonObject current = object;
    for (const QString& group : qAsConst(groups)) {
        const QJsonValue member = current.value(group);
        if (!member.isObject())
            return {};
        current = member.toObject();
    }
    return current;
}

void writeHostSetting(const QString& path, const QString& valueType, QSettings& settings,
                      const QJsonObject& groupObject)
{
    const QString key = hostSettingKeyName(path);
    if (!groupObject.contains(key))
        return;
    const QJsonValue value = groupObject.value(key);
    if (valueType == HOST_SETTING_TYPE_DWORD)
        settings.setValue(path, dwordValue(path, value));
    else if (valueType == HOST_SETTING_TYPE_STRING && value.isString())
        settings.setValue(path, value.toString());
    else
        settings.setValue(path, value.toVariant());
}
