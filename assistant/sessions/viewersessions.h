#pragma once

#include "assistant/sessions/fennsession.h"
#include "common/ipc/socketdescriptor.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QString>

#include <chrono>

class SessionHost;
class SessionStatusTracker;
struct SessionLink;

namespace remote::ipc {
class IpcMessage;
class IpcTcpServer;
} // namespace remote::ipc

// The controller's viewer sessions: one record per device token, the viewer
// process of each, and the controller's side of the conversation with the
// viewers over the IPC channel. A connection serves a session only once it has
// sent that session's uuid with AUTH; a session is bound to one connection.
class ViewerSessions final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ViewerSessions)

public:
    // A connection that has not named its session with AUTH within this time is closed.
    static constexpr std::chrono::milliseconds AUTH_TIME{5000};

    // server may be null (no viewer can connect then); host must outlive this object.
    ViewerSessions(remote::ipc::IpcTcpServer* server, SessionHost& host, QObject* parent = nullptr);
    ~ViewerSessions() override;

    // Where the viewer programs are started from: the controller's own folder unless set.
    void setViewerFolder(const QString& folder) { m_viewerFolder = folder; }
    // The status machine that follows every session; may be null. It must
    // outlive this object.
    void setStatusTracker(SessionStatusTracker* tracker) { m_tracker = tracker; }
    SessionStatusTracker* statusTracker() const { return m_tracker; }

    // Whether a viewer can be sent the link: it travels as the first message of
    // the channel, which the viewer refuses from the channel's message cap on.
    static bool carriesLink(const QString& link);

    // Listens for viewers unless it already does. When the port is taken,
    // tells the technician (no viewer could connect back) and returns false.
    bool listen();
    // Creates the record of a takeover (replacing one of the same device token); always true.
    bool createSession(const SessionLink& link);
    // Launches the session's viewer; the message waits for the viewer's AUTH.
    bool startViewer(const QString& token, const remote::ipc::IpcMessage& pendingStartCommand);
    // Sends at once to a started viewer; keeps the last message for one launched but not yet started.
    bool sendToViewer(const QString& token, const remote::ipc::IpcMessage& message);
    // Shows the status the device's presence last gave (0 for an unknown device).
    void restoreDeviceStatus(const QString& token);
    bool isSessionKeyValid(const QString& token, const QString& key) const;

    const QMap<QString, FennSession>& sessions() const { return m_sessions; }
    // The record of the token, for changes in place; null when there is none.
    // Valid until the next session is created or closed.
    FennSession* session(const QString& token);

public Q_SLOTS:
    void onShowViewerWindow(const QString& token);
    void slClientConnected(SocketDescriptor desc);
    void receiveMessage(SocketDescriptor desc, const QString& msg);
    void slClientDisconnected(SocketDescriptor desc);
    void onClosingSession(const QString& token, bool sendClose = true);
    // Logout: asks every connected viewer to close, and ends at once the
    // sessions whose viewer has not connected yet.
    void onCloseViewer();
    // The application quits: every session counts as finished and is reported.
    void onCloseApplication();
    void onViewerProcessError(const QString& uuid, QProcess::ProcessError error);

Q_SIGNALS:
    void sigDeviceCurrentStatusChanged(const QString& token, int status);
    // The viewer gave up waiting for the device's approval: the device is to be told.
    void sigApprovalCancel(const QString& token, const QString& sessionKey);

private:
    void admitOnAuth(SocketDescriptor desc, const QString& msg);
    void onAuth(SocketDescriptor desc, const QString& uuid);
    void onStatus(SocketDescriptor desc, const QString& payload);
    void onShowAboutDialog(SocketDescriptor desc);
    void onApprovalCancel(SocketDescriptor desc);
    void onLogSentrel(const QString& payload);
    void onLogAudit(SocketDescriptor desc, const QString& payload);
    void onLogRmm(const QString& payload);
    // A viewer process that ended without ever connecting back.
    void onViewerProcessFinished(const QString& uuid);
    void endFailedLaunch(const QString& uuid, int error);

    // First record (in key order) bound to the connection, and with a valid link when asked.
    QMap<QString, FennSession>::iterator findByDescriptor(SocketDescriptor desc, bool validLinkOnly);
    QMap<QString, FennSession>::iterator findByUuid(const QString& uuid);
    void send(SocketDescriptor desc, const remote::ipc::IpcMessage& message);
    // Logs once what a connection said before it authenticated, if anything.
    void reportIgnored(SocketDescriptor desc);

    struct IgnoredWords
    {
        qint64 count = 0;
        QString first;
    };

    remote::ipc::IpcTcpServer* m_server;
    SessionHost& m_host;
    SessionStatusTracker* m_tracker = nullptr;
    QString m_viewerFolder;
    QMap<QString, FennSession> m_sessions;
    // Connections that have authenticated; they stay served after their session ends, until they close.
    QSet<SocketDescriptor> m_authenticated;
    // Connections whose AUTH was refused, until their close is handled.
    QSet<SocketDescriptor> m_refused;
    QHash<SocketDescriptor, IgnoredWords> m_ignored;
};
