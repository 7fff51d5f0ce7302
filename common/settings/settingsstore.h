#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace common::settings {

// The one place where the programs' settings store is opened: native format,
// organisation COMPANY_NAME, application CONTROLLER_NAME. Both programs share it.
// The user store's folder is kept private to the user (0700) and its file 0600,
// because it holds login data that is only masked, not protected by a secret.
std::unique_ptr<QSettings> createUserSettings();
std::unique_ptr<QSettings> createSystemSettings();

// Typed reads of values that come back from an INI file as text. A boolean is
// one of true/false, 1/0, yes/no, on/off in any case. A value that does not
// convert gives the default and a warning naming the key, once per key and value.
bool readBool(const QSettings& settings, const QString& key, bool defaultValue);
int readInt(const QSettings& settings, const QString& key, int defaultValue);

} // namespace common::settings
