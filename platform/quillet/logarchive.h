#pragma once

#include <QString>
#include <QStringList>

namespace quillet {

// What the collector gathers: the log files of the controller, of the viewer,
// or both ("-t all").
enum class LogSet
{
    All,
    Controller,
    Viewer,
};

// Exit codes of the collector.
enum ExitCode
{
    Collected = 0,
    BadCommandLine = 1,
    ArchiveNotCreated = 5,
    ArchiveNotWritten = 6,
};

// The folder the programs write their logs to: "Kestrane" under the user's
// data folder.
QString logFolder();

// The log files of the set in folder, oldest name first.
QStringList logFiles(const QString& folder, LogSet set);

// Packs files (by their names) into a new zip at archivePath. The archive is
// created only where nothing exists yet (no file, no link); a half-written
// archive is removed. Returns Collected or the failure's exit code; error says why.
ExitCode writeArchive(const QString& archivePath, const QStringList& files, QString* error);

} // namespace quillet
