/*
 * Runs a coturn turnserver child process on a loopback port with one long-term credential. Its pid
 * file, user database, log and merged output all go into a temporary folder of its own. The
 * constructor builds the command line from Options, starts the process and blocks until the server
 * answers a STUN Binding request. Any failure ends the test process with qFatal. The destructor
 * kills the server and waits for it to exit.
 */
#include "tests/support/turnserver.h"

#include "tests/support/freeport.h"

#include <QDeadlineTimer>
#include <QUdpSocket>
#include <QXmppStun.h>
#include <QXmppUtils.h>

namespace testsupport {

TurnServer::TurnServer() : TurnServer(Options{}) {}

TurnServer::TurnServer(Options options) : m_dir(QDir::tempPath() + QStringLiteral("/kestrane-turn-XXXXXX"))
{
    if (!m_dir.isValid())
        qFatal("cannot create the TURN server folder: %s", qPrintable(m_dir.errorString()));
    m_port = freeTcpUdpPort();
    QStringList arguments = {
        QStringLiteral("-n"),
        QStringLiteral("--listening-ip=127.0.0.1"),
        QStringLiteral("--relay-ip=127.0.0.1"),
        QStringLiteral("--listening-port=%1").arg(m_port),
        QStringLiteral("--lt-cred-mech"),
        QStringLiteral("--user=%1:%2").arg(user(), password()),
        QStringLiteral("--realm=%1").arg(realm()),
        QStringLiteral("--no-tls"),
        QStringLiteral("--no-dtls"),
        QStringLiteral("--no-cli"),
        QStringLiteral("--no-rfc5780"),
        QStringLiteral("--no-multicast-peers"),
        QStringLiteral("--simple-log"),
        QStringLiteral("--verbose"),
        QStringLiteral("--log-file=%1").arg(logFile()),
        QStringLiteral("--pidfile=%1").arg(m_dir.filePath(QStringLiteral("turnserver.pid"))),
        QStringLiteral("--userdb=%1").arg(m_dir.filePath(QStringLiteral("turndb"))),
    };
    if (options.xorMappedOnly)
        arguments << QStringLiteral("--no-stun-backward-compatibility");
    // A quota of zero or below adds no option, so the server's own default applies.
    if (options.userQuota > 0)
        arguments << QStringLiteral("--user-quota=%1").arg(options.userQuota);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The server's combined output goes to a file in the folder, which the failure message of
    // waitUntilAnswering names.
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("turnserver.out")));
    m_process.start(QStringLiteral("turnserver"), arguments);
    if (!m_process.waitForStarted())
        qFatal("cannot start turnserver: %s", qPrintable(m_process.errorString()));
    waitUntilAnswering();
}

TurnServer::~TurnServer()
{
    m_process.kill();
    m_process.waitForFinished();
}

// Started means answering: a Binding request gets its answer.
void TurnServer::waitUntilAnswering()
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(QHostAddress::LocalHost), 0))
        qFatal("cannot bind a UDP socket: %s", qPrintable(socket.errorString()));
    QXmppStunMessage request;
    request.setType(QXmppStunMessage::Binding | QXmppStunMessage::Request);
    // STUN transaction IDs are 12 bytes long. The request is encoded with an empty key, so it
    // carries no integrity check.
    request.setId(QXmppUtils::generateRandomBytes(12));
    const QByteArray datagram = request.encode(QByteArray(), false);
    const QDeadlineTimer deadline(20000);
    // The request is resent about every 100 ms for up to 20 s. Any datagram coming back counts as
    // an answer. If the server process exits, the loop stops early and the wait ends in qFatal.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        socket.writeDatagram(datagram, QHostAddress::LocalHost, m_port);
        if (socket.waitForReadyRead(100) && socket.hasPendingDatagrams())
            return;
    }
    qFatal("turnserver does not answer on port %u; see %s", m_port, qPrintable(m_dir.path()));
}

} // namespace testsupport
