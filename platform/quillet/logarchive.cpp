/*
 * Lists the controller's and the viewer's log files and zips them into a new archive. writeArchive
 * creates the archive exclusively and owner-only. It adds each file under its base name through
 * addFile and removes the archive if any step fails.
 */
#include "platform/quillet/logarchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace quillet {
namespace {

QStringList patterns(LogSet set)
{
    const QStringList controller = {QStringLiteral("Kestrane*.log")};
    const QStringList viewer = {QStringLiteral("Ombrel*.log")};
    switch (set) {
    case LogSet::Controller:
        return controller;
    case LogSet::Viewer:
        return viewer;
    case LogSet::All:
        break;
    }
    // LogSet::All, and any value outside the enum, falls through to both patterns.
    return controller + viewer;
}

bool addFile(QuaZip& zip, const QString& path, QString* error)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, source.errorString());
        return false;
    }
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(QFileInfo(path).fileName(), path))) {
        *error = QStringLiteral("cannot add %1 to the archive").arg(path);
        return false;
    }
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(64 * 1024);
        // An empty read before the end counts as a read error, and a short write into the zip is a
        // failure.
        if (chunk.isEmpty() || entry.write(chunk) != chunk.size()) {
            *error = QStringLiteral("cannot pack %1").arg(path);
            return false;
        }
    }
    entry.close();
    return entry.getZipError() == ZIP_OK;
}

} // namespace

QString logFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Kestrane");
}

QStringList logFiles(const QString& folder, LogSet set)
{
    const QDir dir(folder);
    QStringList files;
    // Links are left out. With All, both sets come back in one list sorted by name, not controller
    // files first.
    const QFileInfoList entries = dir.entryInfoList(patterns(set), QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries)
        files.append(entry.filePath());
    return files;
}

ExitCode writeArchive(const QString& archivePath, const QStringList& files, QString* error)
{
    // NewOnly: O_CREAT | O_EXCL, which fails on any existing name, links included.
    QFile archive(archivePath);
    if (archivePath.isEmpty() || !archive.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = QStringLiteral("cannot create %1: %2").arg(archivePath, archive.errorString());
        return ArchiveNotCreated;
    }
    archive.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    bool written = true;
    {
        // The scope ends the QuaZip before the QFile it writes to is closed.
        QuaZip zip(&archive);
        if (!zip.open(QuaZip::mdCreate)) {
            *error = QStringLiteral("cannot start the archive %1").arg(archivePath);
            written = false;
        }
        for (const QString& file : files) {
            // Checking written first means that after a failed open no file is added, but
            // zip.close still runs.
            if (!written || !addFile(zip, file, error)) {
                written = false;
                break;
            }
        }
        zip.close();
        if (written && zip.getZipError() != ZIP_OK) {
            *error = QStringLiteral("cannot finish the archive %1").arg(archivePath);
            written = false;
        }
    }
    archive.close();
    if (!written) {
        // With NewOnly, the file removed is always the one this call created.
        archive.remove();
        return ArchiveNotWritten;
    }
    return Collected;
}

} // namespace quillet
