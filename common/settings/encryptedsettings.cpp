/*
 * Stores settings values masked by SettingsCipher in the user settings store. Each write turns the
 * value into text, masks it and syncs at once. Each read unmasks the stored text and gives the
 * caller's default only when the key holds nothing.
 */
#include "common/settings/encryptedsettings.h"

#include "common/settings/settingscipher.h"
#include "common/settings/settingsstore.h"

#include <QSettings>

namespace {

QString encryptValue(const QString& text)
{
    SettingsCipher cipher;
    return cipher.encryptText(text);
}

QString decryptValue(const QString& text)
{
    // Empty stored text skips the cipher and comes back empty.
    if (text.isEmpty())
        return {};
    SettingsCipher cipher;
    return cipher.decryptText(text);
}

} // namespace

EncryptedSettings::EncryptedSettings(QObject* parent)
    : QObject(parent), m_settings(common::settings::createUserSettings())
{}

EncryptedSettings::~EncryptedSettings() = default;

void EncryptedSettings::setValue(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, encryptValue(value.toString()));
    m_settings->sync();
}

QVariant EncryptedSettings::value(const QString& key, const QVariant& defaultValue) const
{
    const QVariant stored = m_settings->value(key);
    if (stored.isNull())
        return defaultValue;
    // An INI file hands back a comma-separated text as a list.
    if (stored.userType() == QMetaType::QStringList || stored.userType() == QMetaType::QVariantList) {
        // A list cannot be cipher text, so it yields an empty text rather than a failed
        // decryption.
        qWarning("Settings value %s is not a cypher text.", qUtf8Printable(key));
        return QString();
    }
    return decryptValue(stored.toString());
}

QString EncryptedSettings::stringValue(const QString& key, const QString& defaultValue) const
{
    return value(key, defaultValue).toString();
}

QByteArray EncryptedSettings::authData() const
{
    // The decrypted text as bytes, or empty when nothing is stored under AuthData.
    return value(QStringLiteral("AuthData")).toByteArray();
}
