#pragma once

#include "common/link/sessionlink.h"
#include "loxi-viewer/connectionstatus.h"

#include <QMainWindow>

class MainApplication;
class ViewerStateController;

// The viewer's only top-level window: follows the session's connection state,
// reports it to the application and runs the close sequence that tells the
// controller the viewer is going.
class RspViewerWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RspViewerWindow)

public:
    // The application stays the caller's; the window only talks back to it.
    explicit RspViewerWindow(MainApplication* application);
    ~RspViewerWindow() override;

    // Takes the session's link on CONNECT; a second link only logs whether it
    // names the same remote endpoint.
    void setSessionLink(const SessionLink& link);
    // False while a connection attempt is already under way.
    bool startConnection();

    ViewerStateController* stateController() const { return m_stateController; }
    int connectionState() const { return m_connectionState; }
    QString statusMessage() const { return m_statusMessage; }
    QString deviceName() const { return m_deviceName; }
    QString agentId() const { return m_agentId; }
    QString subdomain() const { return m_subdomain; }
    bool isClosing() const { return m_closing; }

    // Reported with a disconnection.
    int framesReceived = 0;
    int errorCode = 0;

Q_SIGNALS:
    void signalSendConnectionStatus(RspViewer::ConnectionStatus status);
    void signalShowAboutDialog();
    void singalWaitingApprovalCancel();

public Q_SLOTS:
    void slotShowConnecting(const QString& connectionStateMessage);
    void slotShowDisconnected(const QString& connectionStateMessage);
    void slotRemoteHostNameChanged(const QString& deviceName);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    MainApplication* m_application;
    ViewerStateController* m_stateController;
    QString m_sessionId;
    bool m_hasLink = false;
    QString m_linkJid;
    QString m_agentId;
    QString m_subdomain;
    QString m_statusMessage;
    QString m_deviceName;
    int m_connectionState = RspViewer::Disconnected;
    bool m_closing = false;
};
