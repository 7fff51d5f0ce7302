/*
 * Plays the controller end of the IPC link for tests: it listens on the local IPC port, queues
 * authentication messages from clients, and once a viewer is chosen through waitForAuth or talkTo,
 * records everything that viewer sends. Tests then send text to that viewer, drop it, or wait with
 * a timeout for an auth, a message prefix or the viewer's disconnection. The query methods only
 * read the recorded messages.
 */
#include "tests/loxi-viewer/controllerpeer.h"

#include "common/constants/ipcconstants.h"
#include "common/ipc/ipcmessage.h"
#include "common/ipc/ipcport.h"

#include <QTest>

using remote::ipc::IpcMessage;

ControllerPeer::ControllerPeer()
{
    m_server.address = QHostAddress(QHostAddress::LocalHost);
    m_server.port = remote::ipc::ipcPort();
    connect(&m_server, &remote::ipc::IpcTcpServer::sigMessageReceived, this,
            [this](SocketDescriptor descriptor, const QString& text) {
                // Every message from the chosen viewer is kept. From other clients only IPC_AUTH
                // is queued, so auths that arrive before a viewer is chosen are not lost.
                if (descriptor == m_viewer)
                    m_messages.append(text);
                else if (IpcMessage(text).command() == IPC_AUTH)
                    m_auths.append({descriptor, IpcMessage(text).data().toString()});
            });
    connect(&m_server, &remote::ipc::IpcTcpServer::sigClientDisconnected, this,
            [this](SocketDescriptor descriptor) {
                if (descriptor == m_viewer)
                    m_viewerConnected = false;
            });
    // If the server cannot listen, the whole test process aborts.
    if (!m_server.start())
        qFatal("the controller peer cannot listen on port %u", unsigned(m_server.port));
}

ControllerPeer::~ControllerPeer() = default;

QString ControllerPeer::waitForAuth()
{
    // On timeout this returns an empty string and leaves the current viewer unchanged.
    if (!QTest::qWaitFor([this] { return !m_auths.isEmpty(); }, int(WAIT.count())))
        return QString();
    const auto [descriptor, sessionId] = m_auths.takeFirst();
    m_viewer = descriptor;
    m_viewerConnected = true;
    // Clearing the messages means later queries see only this viewer's traffic.
    m_messages.clear();
    return sessionId;
}

void ControllerPeer::talkTo(SocketDescriptor viewer)
{
    m_viewer = viewer;
    m_viewerConnected = true;
    m_messages.clear();
}

void ControllerPeer::send(const QString& text)
{
    if (!m_server.sendMessage(m_viewer, text))
        qWarning().noquote() << "the controller peer could not send" << text;
}

void ControllerPeer::send(const QStringList& texts)
{
    for (const QString& text : texts)
        send(text);
}

void ControllerPeer::dropViewer()
{
    m_server.closeClient(m_viewer, false);
    // The flag is cleared directly rather than left to sigClientDisconnected.
    m_viewerConnected = false;
}

QStringList ControllerPeer::conversation() const
{
    QStringList result;
    for (const QString& text : m_messages) {
        // LOG_ messages are skipped, and the rest are re-rendered through IpcMessage.
        if (!text.startsWith(QLatin1String("LOG_")))
            result.append(IpcMessage(text).toString());
    }
    return result;
}

QStringList ControllerPeer::telemetry(const QString& word) const
{
    QStringList result;
    for (const QString& text : m_messages) {
        const IpcMessage message(text);
        // This matches the whole command, unlike hasMessage, which matches a raw text prefix.
        if (message.command() == word)
            result.append(message.data().toString());
    }
    return result;
}

bool ControllerPeer::hasMessage(const QString& prefix) const
{
    return std::any_of(m_messages.cbegin(), m_messages.cend(),
                       [&](const QString& text) { return text.startsWith(prefix); });
}

bool ControllerPeer::waitForMessage(const QString& prefix)
{
    // qWaitFor processes events while polling, so the server's signals can add messages during the
    // wait.
    return QTest::qWaitFor([&] { return hasMessage(prefix); }, int(WAIT.count()));
}

bool ControllerPeer::waitForViewerGone()
{
    return QTest::qWaitFor([this] { return !m_viewerConnected; }, int(WAIT.count()));
}
