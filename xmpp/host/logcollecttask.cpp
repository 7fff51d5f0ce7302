/*
 * Picks a fresh zip name in the temporary folder, runs the collector beside the executable under a
 * process-wide lock and waits for it without a time limit. It then reports a result code and the
 * zip path through finished. The result is Collected, the collector's own exit code, Crashed,
 * NotStarted or CollectorMissing. On any result but Collected, the zip is removed if it is this
 * user's regular file. The static helpers let the receiving handler check the file again.
 */
#include "xmpp/host/logcollecttask.h"

#include "common/process/childprocessenvironment.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QTemporaryFile>

#include <unistd.h>

namespace {

const QString COLLECTOR_FILE_NAME = QStringLiteral("Quillet");

// The collector gathers the same files each time: two at once would only race
// for them.
QMutex& collectorLock()
{
    // One mutex shared by every task in the process, so a second collection waits on its pool
    // thread until the first has finished.
    static QMutex lock;
    return lock;
}

} // namespace

LogCollectTask::LogCollectTask(const QString& jid, const QString& logEventId, const QString& taskName,
                               const QString& args)
    : m_jid(jid), m_taskName(taskName), m_logEventId(logEventId), m_args(args)
{
}

QString LogCollectTask::collectorPath()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QLatin1Char('/') + COLLECTOR_FILE_NAME);
}

QString LogCollectTask::commandLine(const QString& collector, const QString& zipPath, const QString& args)
{
    // The zip path is quoted so that splitCommand keeps a path with spaces as one argument.
    QStringList arguments = {QStringLiteral("-p"), QStringLiteral("\"%1\"").arg(zipPath)};
    // Blank arguments default to collecting everything. For example, args "" gives
    // "\"<dir>/Quillet\" -p \"<tmp>/log_collector_task-ab12Cd.zip\" -t all". Otherwise args go in
    // as given, and splitCommand splits them with the rest.
    if (args.trimmed().isEmpty())
        arguments << QStringLiteral("-t") << QStringLiteral("all");
    else
        arguments << args;
    return QStringLiteral("\"%1\" %2").arg(collector, arguments.join(QLatin1Char(' ')));
}

bool LogCollectTask::isOwnRegularFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // isFile follows links, so the isSymLink test is needed to refuse a link to a regular file.
    // The owner test refuses a file another user placed under that name.
    return info.isFile() && !info.isSymLink() && info.ownerId() == ::geteuid();
}

QString LogCollectTask::makeZipName() const
{
    // QTemporaryFile replaces the XXXXXX with random characters and creates the file, which
    // reserves a name no other file has.
    QTemporaryFile file(QDir::tempPath() + QLatin1Char('/') + m_taskName + QStringLiteral("-XXXXXX.zip"));
    if (!file.open()) {
        qWarning() << "No temporary name for the collected logs:" << file.errorString();
        return {};
    }
    const QString name = QDir::toNativeSeparators(file.fileName());
    // Only the name is kept: the collector creates the file itself and refuses
    // a name that exists by then.
    file.setAutoRemove(false);
    // With auto-removal off, the object's destructor leaves things alone; this call closes and
    // deletes the file, so only the name remains.
    file.remove();
    return name;
}

int LogCollectTask::runCollector(const QString& zipPath) const
{
    const QString collector = collectorPath();
    // Checked before the lock, so a missing collector answers at once with 3 and does not wait
    // behind a running one.
    if (!QFileInfo::exists(collector))
        return CollectorMissing;
    const QString command = commandLine(collector, zipPath, m_args);
    qInfo() << "Start log collector: " << command;

    QStringList arguments = QProcess::splitCommand(command);
    const QString program = arguments.takeFirst();
    // Held until the function returns, covering both the start and the wait.
    const QMutexLocker locker(&collectorLock());
    QProcess process;
    process.setProcessEnvironment(common::process::childProcessEnvironment());
    // The collector's errors go to this program's stderr, and its output is discarded.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    int result = Collected;
    // -1 waits with no time limit. A failure to finish and a crash both count as Crashed (-1);
    // otherwise the exit code itself is the result.
    if (!process.waitForStarted(-1))
        result = NotStarted;
    else if (!process.waitForFinished(-1) || process.exitStatus() == QProcess::CrashExit)
        result = Crashed;
    else
        result = process.exitCode();
    qInfo() << "Log collector finished: " << result;
    return result;
}

void LogCollectTask::run()
{
    const QString zipPath = makeZipName();
    const int result = runCollector(zipPath);
    qInfo().noquote() << QStringLiteral("Log collector result: %1").arg(result);
    // Any exit code other than 0 counts as a failure here, as do the negative codes.
    if (result != Collected && isOwnRegularFile(zipPath))
        QFile::remove(zipPath);
    // Emitted on the pool thread; receivers in other threads get it through a queued connection.
    emit finished(m_jid, m_logEventId, result, zipPath);
}
