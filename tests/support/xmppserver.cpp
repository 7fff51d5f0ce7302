/*
 * Runs a Prosody for tests through one helper script. The constructor has the script's "init"
 * subcommand build a configuration in a fresh temporary folder, optionally adds that folder's CA
 * to Qt's default SSL configuration, then launches the server with "run". If another program holds
 * the port, it retries on a new one. Later script calls (register, register-many, subscribe) work
 * on the same folder, so they need the constructor's init to have run. The server process lives in
 * m_process, and kill, freeze and thaw signal it while keeping m_frozen in step, so a stopped
 * server is resumed before it is killed.
 */
#include "tests/support/xmppserver.h"

#include "tests/support/freeport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QThread>

#include <signal.h>

namespace testsupport {
namespace {

const QString SCRIPT = QStringLiteral(KESTRANE_XMPP_SERVER_SCRIPT);

// Adds the CA certificates found at caFile to the process-wide default SSL configuration, so
// sockets made afterwards with default settings accept the server's certificate. An empty or
// unreadable file aborts the test binary at once.
void trustCa(const QString& caFile)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(caFile);
    if (certificates.isEmpty())
        qFatal("no CA certificate in %s", qPrintable(caFile));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

// A plain TCP connect with a one-second limit. launch calls it only after the log names this port,
// as a second check that the port really accepts.
bool listens(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

} // namespace

XmppServer::XmppServer() : XmppServer(Options{}) {}

XmppServer::XmppServer(Options options) : m_dir(QDir::tempPath() + QStringLiteral("/kestrane-xmpp-XXXXXX"))
{
    if (!m_dir.isValid())
        qFatal("cannot create the XMPP server folder: %s", qPrintable(m_dir.errorString()));
    // freeTcpPort only reports the port as free at this moment, which is why the loop below may
    // move it.
    m_port = freeTcpPort();
    QStringList arguments = {QStringLiteral("init"), m_dir.path(), QString::number(m_port), domain()};
    if (options.streamManagement)
        arguments << QStringLiteral("--stream-management");
    if (!options.certificateName.isEmpty())
        arguments << QStringLiteral("--certificate-name") << options.certificateName;
    runScript(arguments);
    if (options.trusted)
        trustCa(caFile());
    // The port was free when picked, but another program may have taken it
    // before Prosody binds it: then Prosody runs without a client port, and
    // clients would reach that other program. Nobody knows the port yet, so
    // another one is tried.
    for (int attempt = 1; !launch(); ++attempt) {
        // Trace: attempts 1 to 4 each fail, print a warning and move the port. A fifth failed
        // launch aborts, so Prosody gets five ports in all.
        if (attempt == 5)
            qFatal("prosody found each of its ports taken; see %s/prosody.log", qPrintable(m_dir.path()));
        qWarning() << "Port" << m_port << "was taken before prosody could listen on it; trying another";
        movePort(freeTcpPort());
    }
}

XmppServer::~XmppServer()
{
    kill();
}

// Runs one subcommand to completion with a 60-second limit. A timeout, a crash or a nonzero exit
// aborts with the script's stderr, so a caller only ever sees output from a successful run,
// decoded as UTF-8.
QString XmppServer::runScript(const QStringList& arguments)
{
    QProcess process;
    process.start(SCRIPT, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        qFatal("%s %s failed: %s", qPrintable(SCRIPT), qPrintable(arguments.join(QLatin1Char(' '))),
               process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString XmppServer::uniqueName(const QString& prefix)
{
    // The counter keeps names from one server distinct, and the time part differs between runs.
    // Example: prefix "Dev" on the third call at 5000000123 ms gives "dev-3-123", because
    // 5000000123 % 100000000 is 123.
    return QStringLiteral("%1-%2-%3")
        .arg(prefix.toLower())
        .arg(++m_accounts)
        .arg(QDateTime::currentMSecsSinceEpoch() % 100000000);
}

void XmppServer::registerAccount(const QString& node, const QString& password)
{
    runScript({QStringLiteral("register"), m_dir.path(), node, password});
}

void XmppServer::registerAccounts(const QStringList& nodes, const QString& password)
{
    // An empty list starts no process. Otherwise every node goes as a trailing argument of a
    // single script call.
    if (!nodes.isEmpty())
        runScript(QStringList{QStringLiteral("register-many"), m_dir.path(), password} + nodes);
}

void XmppServer::subscribe(const QString& watcher, const QStringList& devices)
{
    if (!devices.isEmpty())
        runScript(QStringList{QStringLiteral("subscribe"), m_dir.path(), watcher} + devices);
}

void XmppServer::start()
{
    // A running server, frozen or not, is left as it is. A frozen process still counts as running,
    // so start does not thaw it.
    if (m_process.state() != QProcess::NotRunning)
        return;
    // Clients already know this port: only this one will do.
    if (!launch())
        qFatal("prosody cannot listen on port %u, another program holds it; see %s/prosody.log", m_port,
               qPrintable(m_dir.path()));
}

bool XmppServer::launch()
{
    // Prosody appends to its log: only what this run writes counts.
    QFile log(m_dir.filePath(QStringLiteral("prosody.log")));
    // The log's size before this run marks where reading starts. With 4096 bytes from an earlier
    // run, reads begin at offset 4096, so an old "Activated service" line for the same port after
    // kill and start is not taken for this run's.
    const qint64 logStart = log.size();
    // Prosody's stderr goes to the test's stderr, and its stdout is appended to prosody.out in the
    // folder.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("prosody.out")), QIODevice::Append);
    m_process.start(SCRIPT, {QStringLiteral("run"), m_dir.path()});
    if (!m_process.waitForStarted())
        qFatal("cannot start prosody: %s", qPrintable(m_process.errorString()));
    // Something accepting on the port is not enough: it must be this Prosody.
    const QByteArray serving = "Activated service 'c2s' on [127.0.0.1]:" + QByteArray::number(m_port) + '\n';
    // 400 polls 25 ms apart give about ten seconds, plus the time spent in listens, before giving
    // up.
    for (int attempt = 0; attempt < 400; ++attempt) {
        QByteArray written;
        if (log.open(QIODevice::ReadOnly) && log.seek(logStart))
            written = log.readAll();
        log.close();
        // Killing Prosody here leaves m_process not running, so the constructor can move the port
        // and launch again.
        if (written.contains("Failed to open server port")) {
            kill();
            return false;
        }
        if (written.contains(serving) && listens(m_port))
            return true;
        // Prosody exited without either log line, so waiting out the remaining polls would change
        // nothing.
        if (m_process.state() == QProcess::NotRunning)
            break;
        QThread::msleep(25);
    }
    qFatal("prosody does not listen on port %u; see %s/prosody.log", m_port, qPrintable(m_dir.path()));
}

void XmppServer::movePort(quint16 port)
{
    // A plain text substitution of two fixed spellings followed by the current port. Each must be
    // present, or the run aborts. Example: moving from 40001 to 40123 turns "c2s_ports = { 40001"
    // into "c2s_ports = { 40123".
    QFile config(m_dir.filePath(QStringLiteral("prosody.cfg.lua")));
    if (!config.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(config.fileName()));
    QByteArray text = config.readAll();
    config.close();
    const QByteArray from = QByteArray::number(m_port);
    const QByteArray to = QByteArray::number(port);
    for (const QByteArray& line : {QByteArray("-- port: "), QByteArray("c2s_ports = { ")}) {
        if (!text.contains(line + from))
            qFatal("no \"%s\" in %s", (line + from).constData(), qPrintable(config.fileName()));
        text.replace(line + from, line + to);
    }
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate) || config.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(config.fileName()));
    // Set only after the file holds the new port, so port() and the configuration agree.
    m_port = port;
}

void XmppServer::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // thaw clears m_frozen, so after a later start, freeze does not take the new process for one
    // already stopped.
    thaw();
    m_process.kill();
    m_process.waitForFinished();
}

void XmppServer::freeze()
{
    if (m_process.state() != QProcess::NotRunning && !m_frozen) {
        ::kill(pid_t(m_process.processId()), SIGSTOP);
        m_frozen = true;
    }
}

void XmppServer::thaw()
{
    if (m_frozen) {
        ::kill(pid_t(m_process.processId()), SIGCONT);
        m_frozen = false;
    }
}

} // namespace testsupport
