#include "platform/instance/privatefolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::instance {
namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString ensurePrivateFolder(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot create %1: %2").arg(path, systemError(errno));
    return checkPrivateFolder(path);
}

} // namespace

QString checkPrivateFolder(const QString& path)
{
    // O_NOFOLLOW with fstat checks the very folder that was opened, so a link
    // swapped in between two checks cannot slip through.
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
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("%1 is open to other users (mode %2)").arg(path).arg(info.st_mode & 0777, 3, 8);
    return {};
}

PrivateFolder privateFolder(const QString& name)
{
    const QString fileName = fileNameFor(name);
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty()) {
        const QString refused = checkPrivateFolder(runtime);
        if (refused.isEmpty()) {
            const QString path = runtime + QLatin1Char('/') + fileName;
            return {path, ensurePrivateFolder(path)};
        }
        qWarning("XDG_RUNTIME_DIR not used: %s", qPrintable(refused));
    }
    const QString path =
        QDir::tempPath() + QLatin1Char('/') + fileName + QLatin1Char('-') + QString::number(::geteuid());
    return {path, ensurePrivateFolder(path)};
}

QString fileNameFor(const QString& identifier)
{
    const QByteArray utf8 = identifier.toUtf8();
    QString name;
    name.reserve(utf8.size());
    for (int i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || (c == '.' && i > 0);
        if (plain)
            name += QLatin1Char(c);
        else
            name += QStringLiteral("%%1").arg(uchar(c), 2, 16, QLatin1Char('0')).toUpper();
    }
    return name.isEmpty() ? QStringLiteral("%") : name;
}

} // namespace platform::instance
