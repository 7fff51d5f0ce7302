#pragma once

#include "common/link/sessionlink.h"
#include "loxi-viewer/connectionstatus.h"

#include <QApplication>
#include <QPointer>

#include <chrono>
#include <memory>

class QTimer;
class RspViewerWindow;
class ViewerStateController;

namespace remote::ipc {
class IpcTcpClient;
}
namespace telemetry {
class IpcLogSender;
}

// The viewer's application: connects back to the controller that started it,
// authenticates with the session id, follows the controller's commands for the
// one session it shows, and forwards its telemetry over the same channel.
class MainApplication final : public QApplication
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainApplication)

public:
    enum IpcState
    {
        Idle = 0,
        Authenticating = 1,
        Authenticated = 2,
        Started = 3,
        Finished = 4,
        Disconnected = 5,
    };
    Q_ENUM(IpcState)

    using WaitSlot = void (MainApplication::*)();

    static constexpr std::chrono::seconds CONNECT_WAIT{60};
    static constexpr std::chrono::seconds DEFAULT_APPROVAL_WAIT{140};
    // Added to the device's approval time-out, for the round trip of its answer.
    static constexpr std::chrono::seconds APPROVAL_WAIT_MARGIN{20};
    // The device's time-out is its own text: a longer wait is cut to a day.
    static constexpr std::chrono::seconds LONGEST_APPROVAL_WAIT{24 * 60 * 60};
    static constexpr std::chrono::milliseconds EXIT_FLUSH_TIMEOUT{3000};

    MainApplication(int& argc, char** argv);
    ~MainApplication() override;

    // Connects to the controller with the session id of the command line and
    // creates the (hidden) window. Called again, it starts over.
    void start(const QString& link);

    QString sessionId() const { return m_sessionId; }
    IpcState state() const { return m_state; }
    const SessionLink& sessionLink() const { return m_link; }
    RspViewerWindow* window() const { return m_window; }
    // The armed connect or approval wait, or null.
    const QTimer* waitTimer() const { return m_waitTimer; }

    // The wait an APPROVAL_WAIT payload asks for.
    static std::chrono::seconds approvalWait(const QString& payload);

    void startWaitTimer(std::chrono::seconds length, WaitSlot slot);
    void stopWaitTimer();
    void sendApprovalCancel();
    void sendAboutToClose();
    void setupTelemetry();
    void sendTelemetryCommand(const QString& cmdName, const QByteArray& data);

Q_SIGNALS:
    void closeViewer();

public Q_SLOTS:
    void sltIpcConnected();
    void sltIpcDisconnected();
    void sltReceiveMessage(const QString& data);
    void sltSendConnectionStatus(RspViewer::ConnectionStatus connectionState);
    void sltSendShowAboutDialogReq();
    void sltWaitingApprovalCancel();
    void sltWaitingApprovalExpired();
    void sltWaitingConnectExpired();

private:
    using Handler = void (MainApplication::*)(const QString& payload);

    void onStart(const QString& payload);
    void onConnect(const QString& payload);
    void onReconnect(const QString& payload);
    void onApprovalWait(const QString& payload);
    void onApprovalDeny(const QString& payload);
    void onApprovalDenyByTimeout(const QString& payload);
    void onDeviceInfo(const QString& payload);
    void onBringWindowToTop(const QString& payload);
    void onShow(const QString& payload);
    void onClose(const QString& payload);
    static Handler handlerFor(const QString& command);
    // The device said no: the page shows why and the conversation is over.
    void reject(void (ViewerStateController::*showPage)(), const QString& word);

    ViewerStateController* page() const;
    void send(const QString& command, const QString& payload);
    void onAboutToQuit();
    void releaseTelemetry();

    SessionLink m_link;
    IpcState m_state = Idle;
    QString m_sessionId;
    QPointer<remote::ipc::IpcTcpClient> m_ipcClient;
    RspViewerWindow* m_window = nullptr;
    QTimer* m_waitTimer = nullptr;
    std::shared_ptr<telemetry::IpcLogSender> m_logSender;
};
