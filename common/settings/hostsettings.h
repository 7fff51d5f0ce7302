#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

class QSettings;

// The fifteen settings another XMPP party may read and write through
// "settings_event", in their nested JSON form ({"Debug": {"Level": 3}, ...}).

inline const QString HOST_SETTING_TYPE_DWORD = QStringLiteral("DWORD");
inline const QString HOST_SETTING_TYPE_STRING = QStringLiteral("REG_SZ");

// The stored host settings as nested maps. Numbers come back as numbers even
// though the INI file keeps them as text.
QVariantMap readHostSettings();
// Writes the host settings the object holds, leaves the others alone, and
// flushes the store.
void writeHostSettings(const QJsonObject& object);

QString hostSettingKeyName(const QString& path);
// The object at the path's groups, or an empty object when one of them is
// missing or not an object.
QJsonObject hostSettingsGroupObject(const QJsonObject& object, const QString& path);
void writeHostSetting(const QString& path, const QString& valueType, QSettings& settings,
                      const QJsonObject& groupObject);
