/*
 * Runner owns a QProcess and launches one of two viewer programs from the program folder, passing
 * the session uuid. Both the finish and the error handlers emit and then call deleteLater, so an
 * owner must drop its pointer once either signal arrives. The destructor cuts the process
 * connections before killing a process that still runs.
 */
#include "assistant/sessions/fennviewerrunner.h"

#include "common/constants/productconstants.h"
#include "common/process/childprocessenvironment.h"
#include "common/telemetry/sentrellogger.h"

#include <QDebug>
#include <QDir>
#include <QJsonObject>

namespace FennViewer {

namespace {

// Time a viewer gets to end once killed, when the runner goes while it runs.
constexpr int KILL_WAIT_MS = 5000;

} // namespace

Runner::Runner(const QString& uuid, const QString& programFolder, QObject* parent)
    : QObject(parent), m_process(std::make_unique<QProcess>()), m_uuid(uuid), m_programFolder(programFolder)
{
    QProcess* process = m_process.get();
    // Kept so that the destructor can cut exactly these connections.
    m_processConnections = {
        connect(process, &QProcess::started, this, &Runner::onProcessStarted),
        connect(process, &QProcess::errorOccurred, this, &Runner::onProcessError),
        connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                &Runner::onProcessFinished),
    };
    // One kill signal first asks the process to terminate and then kills it at once; the slots run
    // in connection order.
    connect(this, &Runner::kill, process, &QProcess::terminate);
    connect(this, &Runner::kill, process, &QProcess::kill);
}

Runner::~Runner()
{
    qDebug().noquote() << "process destroyed!"
                       << "error exit code: " << m_process->exitCode()
                       << "path to executable: " << m_process->program();
    // Disconnecting first keeps the finished signal, raised during the wait below, from calling
    // onProcessFinished on a runner being destroyed.
    for (const QMetaObject::Connection& connection : qAsConst(m_processConnections))
        disconnect(connection);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Waits at most KILL_WAIT_MS, 5000 ms, then destruction goes on regardless.
        m_process->waitForFinished(KILL_WAIT_MS);
    }
}

void Runner::startFennViewer()
{
    start(FENN_VIEWER_NAME, QStringLiteral("starting FENN"), Fenn);
}

void Runner::startOmbrel()
{
    start(VIEWER_NAME, QStringLiteral("starting PLM"), Ombrel);
}

void Runner::start(const QString& programName, const QString& eventName, Kind kind)
{
    const QString program = m_programFolder + QDir::separator() + programName;
    telemetry::sentrel::SentrelLogger::instance().logEvent(eventName, QString());
    // Set before starting, so the finish log and telemetry name the right viewer.
    m_viewerKind = kind;
    m_process->setProcessEnvironment(common::process::childProcessEnvironment());
    // The viewer keeps its own log; what it writes to its standard output is
    // not kept in this process (a chatty viewer would grow it without end), and
    // its errors go where the controller's own go.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The session uuid is the viewer's only argument.
    m_process->start(program, {m_uuid}, QIODevice::ReadWrite);
}

void Runner::onProcessStarted()
{
    qDebug() << "Viewer started";
}

void Runner::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Any kind other than Ombrel, NotStarted included, is logged as FENN.
    const QString name =
        m_viewerKind == Ombrel ? QStringLiteral("PLM finished") : QStringLiteral("FENN finished");
    qDebug().noquote() << name + QStringLiteral(". Exit code: ") << exitCode << "Exit status: " << exitStatus
                       << "UUID: " << m_uuid;
    // The outcome follows the exit status, not the code. For example, a normal exit with code 3
    // logs "exit code 3 (ok)".
    const QString outcome =
        exitStatus == QProcess::NormalExit ? QStringLiteral("ok") : QStringLiteral(" fail");
    telemetry::sentrel::SentrelLogger::instance().logInfo(
        {{QStringLiteral("name"), name},
         {QStringLiteral("message"), QStringLiteral("exit code %1 (%2)").arg(exitCode).arg(outcome)}});
    Q_EMIT processFinished(m_uuid);
    // The runner is deleted after control returns to the event loop, so receivers of
    // processFinished can still read it.
    deleteLater();
}

void Runner::onProcessError(QProcess::ProcessError error)
{
    qDebug().noquote() << "process start error occurred!"
                       << "error: " << error << "error exit code: " << m_process->exitCode()
                       << "path to executable: " << m_process->program();
    // A failure to start reports here without a finished signal, so the runner is also deleted on
    // this path.
    Q_EMIT processError(m_uuid, error);
    deleteLater();
}

} // namespace FennViewer
