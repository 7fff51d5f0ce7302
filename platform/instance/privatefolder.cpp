/*
 * Finds or makes a folder that only this user can enter. It tries the runtime folder, then a
 * per-uid temp folder, then a per-host folder in the cache. Each candidate is created 0700 or,
 * when it already exists, opened without following links and checked by owner. One that is open to
 * others is tightened, and it is refused if others could have written an entry into it. Every
 * refusal is collected, so a caller that gets no folder sees all the reasons.
 */
#include "platform/instance/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::instance {
namespace {

// Any group or other bit makes a folder not private.
constexpr mode_t kOthersMask = 077;
// With any of these bits set, someone else may have left entries.
constexpr mode_t kOthersWrite = 022;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString modeText(mode_t mode)
{
    // Three octal digits: mode 040755 gives "755".
    return QStringLiteral("%1").arg(mode & 0777, 3, 8, QLatin1Char('0'));
}

// An entry that someone else left while the folder was open to them.
QString foreignEntry(int folder, const QString& path)
{
    // Duplicated because closedir also closes the descriptor that fdopendir took, and the caller
    // still needs folder open.
    const int listing = ::dup(folder);
    if (listing < 0)
        return QStringLiteral("cannot list %1: %2").arg(path, systemError(errno));
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        const int error = errno;
        ::close(listing);
        return QStringLiteral("cannot list %1: %2").arg(path, systemError(error));
    }
    QString found;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat info = {};
        // An entry that cannot be inspected is refused as well, since its owner is unknown.
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != ::geteuid()) {
            found = QStringLiteral("%1 holds %2, which belongs to another user")
                        .arg(path, QFile::decodeName(entry->d_name));
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Creates the folder or makes an existing one of this user private; the reason
// for refusing it otherwise.
QString preparePrivateFolder(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    // On EEXIST, the existing entry goes on to the checks below unchanged.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot create %1: %2").arg(path, systemError(errno));
    // O_NOFOLLOW with fstat checks the very folder that was opened, so a link
    // swapped in between two checks cannot slip through.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat entry = {};
        // After a failed open, lstat tells a link or a non-folder apart from other errors.
        if (::lstat(encoded.constData(), &entry) == 0 && S_ISLNK(entry.st_mode))
            return QStringLiteral("%1 is a link").arg(path);
        if (::lstat(encoded.constData(), &entry) == 0 && !S_ISDIR(entry.st_mode))
            return QStringLiteral("%1 is not a folder").arg(path);
        return QStringLiteral("cannot open %1: %2").arg(path, systemError(error));
    }
    QString refused;
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        refused = QStringLiteral("cannot inspect %1: %2").arg(path, systemError(errno));
    } else if (info.st_uid != ::geteuid()) {
        refused = QStringLiteral("%1 belongs to another user").arg(path);
    } else if ((info.st_mode & kOthersMask) != 0) {
        // fchmod changes the folder that was opened, not whatever the path names by now.
        if (::fchmod(fd, 0700) != 0) {
            refused = QStringLiteral("cannot make %1 private: %2").arg(path, systemError(errno));
        } else {
            qWarning("%s was open to other users (mode %s); made private", qPrintable(path),
                     qPrintable(modeText(info.st_mode)));
            // The listing comes after the tightening, so no one else can add an entry while it
            // runs. A folder that was only readable by others is not listed, since nobody else
            // could have written into it.
            if ((info.st_mode & kOthersWrite) != 0)
                refused = foreignEntry(fd, path);
        }
    }
    ::close(fd);
    return refused;
}

// The user's cache folder, when it is this user's and nobody else can write to it.
QString cacheFolder(QString& refused)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) {
        refused = QStringLiteral("no cache folder");
        return {};
    }
    QDir().mkpath(cache);
    struct stat info = {};
    // stat follows links here, so a cache path that links to a suitable folder of this user is
    // accepted.
    if (::stat(QFile::encodeName(cache).constData(), &info) != 0)
        refused = QStringLiteral("cannot inspect %1: %2").arg(cache, systemError(errno));
    else if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & kOthersWrite) != 0)
        refused = QStringLiteral("%1 is not a folder of this user closed to others").arg(cache);
    return refused.isEmpty() ? cache : QString();
}

} // namespace

// Only inspects: it neither creates the folder nor changes its mode, and any group or other bit
// refuses it, for example mode 0711.
QString checkPrivateFolder(const QString& path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("cannot open %1: %2").arg(path, systemError(errno));
    struct stat info = {};
    const int statResult = ::fstat(fd, &info);
    const int statError = errno;
    ::close(fd);
    if (statResult != 0)
        return QStringLiteral("cannot inspect %1: %2").arg(path, systemError(statError));
    if (info.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(path);
    if ((info.st_mode & kOthersMask) != 0)
        return QStringLiteral("%1 is open to other users (mode %2)").arg(path, modeText(info.st_mode));
    return {};
}

PrivateFolder privateFolder(const QString& name)
{
    const QString fileName = fileNameFor(name);
    QStringList candidates;
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    // The runtime folder must itself be private before anything is created inside it.
    if (!runtime.isEmpty()) {
        const QString refused = checkPrivateFolder(runtime);
        if (refused.isEmpty())
            candidates.append(runtime + QLatin1Char('/') + fileName);
        else
            qWarning("XDG_RUNTIME_DIR not used: %s", qPrintable(refused));
    }
    // The uid keeps users apart in the shared temp folder: "<name>-1000" for uid 1000.
    candidates.append(QDir::tempPath() + QLatin1Char('/') + fileName + QLatin1Char('-') +
                      QString::number(::geteuid()));

    QStringList refusals;
    for (const QString& path : qAsConst(candidates)) {
        const QString refused = preparePrivateFolder(path);
        if (refused.isEmpty())
            return {path, {}};
        qWarning("Private folder not used: %s", qPrintable(refused));
        refusals.append(refused);
    }
    QString cacheRefused;
    const QString cache = cacheFolder(cacheRefused);
    if (!cache.isEmpty()) {
        // The host name goes through fileNameFor too, so a '/' in it cannot lead into another
        // folder.
        const QString path = cache + QLatin1Char('/') + fileName + QLatin1Char('-') +
                             fileNameFor(QSysInfo::machineHostName());
        cacheRefused = preparePrivateFolder(path);
        if (cacheRefused.isEmpty())
            return {path, {}};
    }
    // Holds either the reason the cache folder was refused or the reason the folder inside it was.
    refusals.append(cacheRefused);
    return {{}, refusals.join(QStringLiteral("; "))};
}

QString fileNameFor(const QString& identifier)
{
    const QByteArray utf8 = identifier.toUtf8();
    QString name;
    name.reserve(utf8.size());
    // Works on UTF-8 bytes, so "é" becomes "%C3%A9". A leading '.' is escaped as well: ".x"
    // becomes "%2Ex".
    for (int i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || (c == '.' && i > 0);
        if (plain)
            name += QLatin1Char(c);
        else
            name += QStringLiteral("%%1").arg(uchar(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    // An empty identifier maps to "%", which no other identifier can give, since every escape has
    // two hex digits after '%'.
    return name.isEmpty() ? QStringLiteral("%") : name;
}

} // namespace platform::instance
