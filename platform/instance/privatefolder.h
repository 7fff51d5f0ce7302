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

// The first of these that can be had as a private folder of this user:
//   <$XDG_RUNTIME_DIR>/<name>, when the runtime folder itself is private;
//   <temp>/<name>-<uid>;
//   <cache>/<name>-<host>, in the user's cache folder (which may be shared by
//   several machines through the home folder, hence the host name).
// A missing folder is created 0700. An existing one of this user that is open
// to others is tightened to 0700 (and refused when others could write to it and
// left an entry there). A link, a folder of someone else or anything else is
// refused with a warning: whoever controls it could take over or impersonate
// the first instance. Every instance walks the same list, so all of them meet
// in the same folder.
PrivateFolder privateFolder(const QString& name);

// Why <path> is not a private folder of this user; empty when it is.
QString checkPrivateFolder(const QString& path);

// A file name that stands for <identifier> alone: letters, digits, '-', '_'
// and inner '.' stay, every other byte is written as %XX.
QString fileNameFor(const QString& identifier);

} // namespace platform::instance
