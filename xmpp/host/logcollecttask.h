#pragma once

#include <QObject>
#include <QRunnable>
#include <QString>

// Runs the log collector (Quillet, beside this program) on a pool thread and
// reports the zip it wrote. The zip gets a fresh name in the temporary folder;
// the collector must create it there itself, and only one collector runs at a
// time in this process. Deleted by the pool once run() returns.
class LogCollectTask : public QObject, public QRunnable
{
    Q_OBJECT

public:
    // Results besides the collector's own exit code.
    enum Result
    {
        Collected = 0,
        Crashed = -1,
        NotStarted = -2,
        CollectorMissing = 3,
    };

    LogCollectTask(const QString& jid, const QString& logEventId, const QString& taskName, const QString& args);
    Q_DISABLE_COPY_MOVE(LogCollectTask)

    void run() override;

    // Where the collector is looked for.
    static QString collectorPath();
    // The collector's command line for a zip path and the request's arguments.
    static QString commandLine(const QString& collector, const QString& zipPath, const QString& args);
    // True when path names a regular file of this user, not a link.
    static bool isOwnRegularFile(const QString& path);

signals:
    void finished(const QString& jid, const QString& logEventId, int result, const QString& resultFile);

private:
    QString makeZipName() const;
    int runCollector(const QString& zipPath) const;

    const QString m_jid;
    const QString m_taskName;
    const QString m_logEventId;
    const QString m_args;
};
