#include "common/settings/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace common::settings {
namespace {

constexpr auto kPrivateFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace

bool makePrivateFolder(const QString& folder)
{
    const QString target = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    for (QString path = target; !QFileInfo::exists(path);) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    for (const QString& path : qAsConst(missing)) {
        // The mode is given at creation, so the folder is never open to others,
        // not even for a moment.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
            qWarning("Cannot create the folder %s: %s", qUtf8Printable(path), std::strerror(errno));
            return false;
        }
        // The umask may have taken the owner's own bits.
        if (path != target && !QFile::setPermissions(path, kPrivateFolder)) {
            qWarning("Cannot make the folder %s private", qUtf8Printable(path));
            return false;
        }
    }
    if (!QFile::setPermissions(target, kPrivateFolder)) {
        qWarning("Cannot make the folder %s private", qUtf8Printable(target));
        return false;
    }
    return true;
}

} // namespace common::settings
