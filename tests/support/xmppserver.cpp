#include "tests/support/xmppserver.h"

#include "tests/support/freeport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QThread>

#include <signal.h>

namespace testsupport {
namespace {

const QString SCRIPT = QStringLiteral(KESTRANE_XMPP_SERVER_SCRIPT);

void trustCa(const QString& caFile)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(caFile);
    if (certificates.isEmpty())
        qFatal("no CA certificate in %s", qPrintable(caFile));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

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
    m_port = freeTcpPort();
    QStringList arguments = {QStringLiteral("init"), m_dir.path(), QString::number(m_port), domain()};
    if (options.streamManagement)
        arguments << QStringLiteral("--stream-management");
    if (!options.certificateName.isEmpty())
        arguments << QStringLiteral("--certificate-name") << options.certificateName;
    runScript(arguments);
    if (options.trusted)
        trustCa(caFile());
    start();
}

XmppServer::~XmppServer()
{
    kill();
}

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
    if (m_process.state() != QProcess::NotRunning)
        return;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("prosody.out")), QIODevice::Append);
    m_process.start(SCRIPT, {QStringLiteral("run"), m_dir.path()});
    if (!m_process.waitForStarted())
        qFatal("cannot start prosody: %s", qPrintable(m_process.errorString()));
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (listens(m_port))
            return;
        if (m_process.state() == QProcess::NotRunning)
            break;
        QThread::msleep(25);
    }
    qFatal("prosody does not listen on port %u; see %s/prosody.log", m_port, qPrintable(m_dir.path()));
}

void XmppServer::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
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
