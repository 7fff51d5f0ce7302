#include "common/settings/settingsstore.h"

#include "common/constants/productconstants.h"
#include "common/settings/privatefolder.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

namespace common::settings {
namespace {

constexpr auto kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// QSettings saves through QSaveFile, which keeps the permissions of an existing
// file but gives a new one the umask's; so the file is made to exist first.
void makePrivate(const QString& fileName)
{
    const QFileInfo info(fileName);
    const QString folder = info.absolutePath();
    if (!makePrivateFolder(folder))
        qWarning("Cannot make the settings folder %s private", qUtf8Printable(folder));
    QFile file(fileName);
    if (!file.exists() && !file.open(QIODevice::WriteOnly | QIODevice::Append))
        qWarning("Cannot create the settings file %s", qUtf8Printable(fileName));
    file.close();
    if (!QFile::setPermissions(fileName, kPrivateFile))
        qWarning("Cannot make the settings file %s private", qUtf8Printable(fileName));
}

// Settings are read again every few seconds: a bad value is reported once, not on every read.
void warnOnce(const QSettings& settings, const QString& key, const QVariant& value, const char* what)
{
    static QMutex mutex;
    static QSet<QString> reported;
    const QString name = settings.group().isEmpty() ? key : settings.group() + QLatin1Char('/') + key;
    const QString text = value.toString();
    {
        const QMutexLocker locker(&mutex);
        const QString entry = name + QLatin1Char('\n') + text;
        if (reported.contains(entry))
            return;
        reported.insert(entry);
    }
    qWarning("Settings value %s is not a %s: %s", qUtf8Printable(name), what, qUtf8Printable(text));
}

} // namespace

std::unique_ptr<QSettings> createUserSettings()
{
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, COMPANY_NAME,
                                                CONTROLLER_NAME);
    // Only the user's own file: the machine-wide store is read where it is asked for by name.
    settings->setFallbacksEnabled(false);
    makePrivate(settings->fileName());
    return settings;
}

std::unique_ptr<QSettings> createSystemSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::SystemScope, COMPANY_NAME,
                                       CONTROLLER_NAME);
}

bool readBool(const QSettings& settings, const QString& key, bool defaultValue)
{
    const QVariant value = settings.value(key);
    if (value.isNull())
        return defaultValue;
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed().toLower();
    for (const char* word : {"true", "1", "yes", "on"}) {
        if (text == QLatin1String(word))
            return true;
    }
    for (const char* word : {"false", "0", "no", "off"}) {
        if (text == QLatin1String(word))
            return false;
    }
    warnOnce(settings, key, value, "boolean");
    return defaultValue;
}

int readInt(const QSettings& settings, const QString& key, int defaultValue)
{
    const QVariant value = settings.value(key);
    if (value.isNull())
        return defaultValue;
    bool ok = false;
    const int number = value.toInt(&ok);
    if (ok)
        return number;
    warnOnce(settings, key, value, "number");
    return defaultValue;
}

} // namespace common::settings
