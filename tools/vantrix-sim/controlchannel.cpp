#include "controlchannel.h"

#include <QSocketNotifier>
#include <QTcpSocket>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A control line is short; a longer one is an error, not a reason to buffer on.
constexpr int kMaxLine = 1 << 20;

} // namespace

ControlChannel::ControlChannel(Handler handler, QObject* parent) : QObject(parent), m_handler(std::move(handler))
{
    connect(&m_server, &QTcpServer::newConnection, this, &ControlChannel::onNewConnection);
}

void ControlChannel::readStandardInput()
{
    m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_stdin, &QSocketNotifier::activated, this, &ControlChannel::onStandardInput);
}

void ControlChannel::onStandardInput()
{
    char chunk[4096];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) {
        m_stdin->setEnabled(false);
        // From a terminal or /dev/null the end means nothing: keep running,
        // driven by the control port or a signal.
        struct stat status{};
        if (::fstat(STDIN_FILENO, &status) == 0 && S_ISFIFO(status.st_mode))
            Q_EMIT inputClosed();
        return;
    }
    m_stdinBuffer.append(chunk, int(got));
    int newline;
    while ((newline = m_stdinBuffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_stdinBuffer.left(newline));
        m_stdinBuffer.remove(0, newline + 1);
        const QByteArray answer = m_handler(line).toUtf8() + '\n';
        std::fwrite(answer.constData(), 1, std::size_t(answer.size()), stdout);
        std::fflush(stdout);
    }
    if (m_stdinBuffer.size() > kMaxLine) {
        qWarning("control: a line of more than %d bytes on standard input: dropped", kMaxLine);
        m_stdinBuffer.clear();
    }
}

bool ControlChannel::listen(quint16 port, QString& error)
{
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        error = m_server.errorString();
        return false;
    }
    return true;
}

void ControlChannel::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            while (socket->canReadLine()) {
                const QString line = QString::fromUtf8(socket->readLine()).chopped(1);
                socket->write(m_handler(line).toUtf8() + '\n');
            }
            if (socket->bytesAvailable() > kMaxLine) {
                qWarning("control: a line of more than %d bytes from a control client: closing it", kMaxLine);
                socket->abort();
            }
        });
    }
}
