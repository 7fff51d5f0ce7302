#pragma once

#include <QString>

namespace platform::instance {

// A folder that only this user can enter, or why there is none.
struct PrivateFolder
{
    QString path;
    QString error;

    bool isValid() const { return error.isEmpty(); }
};

// The folder <name> inside $XDG_RUNTIME_DIR when that is a private folder of
// this user, else <temp>/<name>-<uid>. Either is created 0700 when missing and
// refused when it is a link, belongs to someone else or is open to others:
// whoever controls it could take over or impersonate the first instance.
PrivateFolder privateFolder(const QString& name);

// Why <path> is not a private folder of this user; empty when it is.
QString checkPrivateFolder(const QString& path);

// A file name that stands for <identifier> alone: letters, digits, '-', '_'
// and inner '.' stay, every other byte is written as %XX.
QString fileNameFor(const QString& identifier);

} // namespace platform::instance
