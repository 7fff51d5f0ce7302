#include "common/settings/settingsstore.h"

#include "common/constants/productconstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace common::settings {
namespace {

constexpr auto kPrivateFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr auto kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// QSettings saves through QSaveFile, which keeps the permissions of an existing
// file but gives a new one the umask's; so the file is made to exist first.
void makePrivate(const QString& fileName)
{
    const QFileInfo info(fileName);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, kPrivateFolder))
        qWarning("Cannot make the settings folder %s private", qUtf8Printable(folder));
    QFile file(fileName);
    if (!file.exists() && !file.open(QIODevice::WriteOnly | QIODevice::Append))
        qWarning("Cannot create the settings file %s", qUtf8Printable(fileName));
    file.close();
    if (!QFile::setPermissions(fileName, kPrivateFile))
        qWarning("Cannot make the settings file %s private", qUtf8Printable(fileName));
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
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    qWarning("Settings value %s/%s is not a boolean: %s", qUtf8Printable(settings.group()),
             qUtf8Printable(key), qUtf8Printable(value.toString()));
    return value.toBool();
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
    qWarning("Settings value %s/%s is not a number: %s", qUtf8Printable(settings.group()),
             qUtf8Printable(key), qUtf8Printable(value.toString()));
    return defaultValue;
}

} // namespace common::settings
