#pragma once

#include "common/ipc/ipctcpserver.h"

#include <QObject>
#include <QStringList>

#include <chrono>

// The controller's end of the channel as a test drives it: listens where the
// viewer connects, records what the viewer says, and sends scripted commands.
class ControllerPeer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ControllerPeer)

public:
    static constexpr std::chrono::milliseconds WAIT{15000};

    ControllerPeer();
    ~ControllerPeer() override;

    // Waits for the next viewer's AUTH and talks to that viewer from then on.
    // The AUTH payload, or an empty text when none came in time.
    QString waitForAuth();
    // The viewer talked to now; talkTo turns back to one bound before.
    SocketDescriptor viewer() const { return m_viewer; }
    void talkTo(SocketDescriptor viewer);
    void send(const QString& text);
    void send(const QStringList& texts);
    // Closes the viewer's connection as the controller does when it drops one.
    void dropViewer();

    // Everything the bound viewer sent since AUTH (or since clearMessages), in order.
    QStringList messages() const { return m_messages; }
    // The same without telemetry, each as the controller reads it (command and
    // payload trimmed).
    QStringList conversation() const;
    QStringList telemetry(const QString& word) const;
    void clearMessages() { m_messages.clear(); }
    // True once a message starting with prefix has arrived.
    bool waitForMessage(const QString& prefix);
    bool waitForViewerGone();
    bool viewerConnected() const { return m_viewerConnected; }

private:
    bool hasMessage(const QString& prefix) const;

    remote::ipc::IpcTcpServer m_server;
    SocketDescriptor m_viewer = -1;
    bool m_viewerConnected = false;
    QStringList m_messages;
    // Descriptors that authenticated but are not bound, oldest first.
    QList<QPair<SocketDescriptor, QString>> m_auths;
};
