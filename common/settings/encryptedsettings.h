#pragma once

#include <QObject>
#include <QVariant>

#include <memory>

class QSettings;

// The settings store with every value masked by SettingsCipher, for the values
// the console keeps for itself and the login data. Keys stay plain settings
// paths; each write goes to disk at once.
class EncryptedSettings final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EncryptedSettings)

public:
    explicit EncryptedSettings(QObject* parent = nullptr);
    ~EncryptedSettings() override;

    void setValue(const QString& key, const QVariant& value);
    // The stored text, or defaultValue when nothing is stored under the key. A
    // value that does not decrypt comes back as an empty text, not the default.
    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    QString stringValue(const QString& key, const QString& defaultValue = QString()) const;
    QByteArray authData() const;

private:
    std::unique_ptr<QSettings> m_settings;
};
