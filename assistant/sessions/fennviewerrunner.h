#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

#include <memory>

namespace FennViewer {

// Starts and watches one viewer process for one session: the process gets the
// session uuid as its only argument. Reports start, end and failure in the log
// and in telemetry, and deletes itself once the process is over. Destroying
// it ends a process that still runs.
class Runner final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Runner)

public:
    enum Kind : int
    {
        NotStarted = 0,
        Fenn = 1,
        Ombrel = 2
    };

    // programFolder: where the viewer programs are, normally the controller's own folder.
    Runner(const QString& uuid, const QString& programFolder, QObject* parent);
    ~Runner() override;

    void startFennViewer();
    void startOmbrel();

    int viewerKind() const { return m_viewerKind; }
    QString uuid() const { return m_uuid; }

Q_SIGNALS:
    void kill();
    void processFinished(const QString& uuid);
    void processError(const QString& uuid, QProcess::ProcessError error);

public Q_SLOTS:
    void onProcessStarted();
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onProcessError(QProcess::ProcessError error);

private:
    void start(const QString& programName, const QString& eventName, Kind kind);

    std::unique_ptr<QProcess> m_process;
    QString m_uuid;
    QString m_programFolder;
    int m_viewerKind = NotStarted;
    QList<QMetaObject::Connection> m_processConnections;
};

} // namespace FennViewer
