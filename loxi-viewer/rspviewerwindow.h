#pragma once

#include "common/link/sessionlink.h"
#include "loxi-viewer/connectionstatus.h"
#include "loxi-viewer/httpclient.h"
#include "loxi-viewer/remoteviewtypes.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMainWindow>
#include <QTimer>

#include <chrono>

class ActionBarWidget;
class ConnectionProcessWidget;
class MainApplication;
class PaintedAnimation;
class QAction;
class QLabel;
class QScrollArea;
class QResizeEvent;
class RemoteViewControl;
class RspViewWidget;
class ViewerStateController;
namespace common {
class TaskbarProgressView;
}

// The viewer's only top-level window: the connection page or the remote view,
// a status bar with the device, route, state and session clock, the session's
// telemetry, and the close sequence that tells the controller the viewer goes.
class RspViewerWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RspViewerWindow)

public:
    enum RouteCode
    {
        NoRoute = 0,
        DirectRoute = 1,
        PeerToPeerRoute = 2,
        RelayRoute = 3,
    };

    // How long a close waits for the remoting library to report the
    // disconnection before the viewer ends without it.
    static constexpr std::chrono::seconds CLOSE_WAIT{15};
    static constexpr std::chrono::milliseconds SESSION_CLOCK_TICK{1000};

    // The application stays the caller's; the window only talks back to it.
    explicit RspViewerWindow(MainApplication* application);
    ~RspViewerWindow() override;

    // Takes the session's link on CONNECT; a second link only logs whether it
    // names the same remote endpoint.
    void setSessionLink(const SessionLink& link);
    // False while a connection attempt is already under way.
    bool startConnection();
    // What the window asks of the remote view; its own widget unless a test
    // puts another in its place (or none).
    void setRemoteView(RemoteViewControl* view) { m_view = view; }
    // The widget that shows the remote desktop, a child of the window.
    RspViewWidget* rspWidget() const { return m_rspWidget; }
    QScrollArea* scrollArea() const { return m_scrollArea; }
    // The remote view's monitor state, as the monitor menu shows it.
    ViewPortState viewPortState() const;

    ViewerStateController* stateController() const { return m_stateController; }
    ConnectionProcessWidget* connectionPage() const { return m_connectionPage; }
    ActionBarWidget* actionBar() const { return m_actionBar; }
    common::TaskbarProgressView* taskbarProgress() const { return m_taskbarProgress; }
    HttpClient& httpClient() { return m_httpClient; }
    // The controls the action bar offers; off while the link is unusable.
    QList<QAction*> controls() const { return m_controls; }

    // Used by the state controller to switch between page and remote view.
    void showConnectionPage();
    void showRemoteView();
    void leaveFullScreen();

    int connectionState() const { return m_connectionState; }
    int routeCode() const { return m_routeCode; }
    QString statusMessage() const { return m_statusMessage; }
    QString deviceName() const { return m_deviceName; }
    QString agentId() const { return m_agentId; }
    QString subdomain() const { return m_subdomain; }
    QString osType() const { return m_osType; }
    QString linkVersion() const { return m_linkVersion; }
    int connectCount() const { return m_connectCount; }
    qint64 sessionDuration() const { return m_sessionDuration; }
    QDateTime sessionStart() const { return m_sessionStart; }
    bool isClosing() const { return m_closing; }
    // What the status line shows for a link this viewer cannot use.
    static QString unsupportedLinkText();
    QString statusLineText() const;
    // Armed while a close waits for the remoting library's disconnection.
    const QTimer& closeWaitTimer() const { return m_closeWait; }
    const QTimer& sessionTimer() const { return m_sessionTimer; }
    // The animation under the page while a connection is prepared, or null.
    PaintedAnimation* loadingMovie() const { return m_loadingMovie; }

    // Reported with a disconnection.
    int framesReceived = 0;
    int errorCode = 0;

Q_SIGNALS:
    void signalSendConnectionStatus(RspViewer::ConnectionStatus status);
    void signalWindowLoaded();
    void signalShowAboutDialog();
    void signalStopCommunication();
    void signalUpdateStatus();
    void signalSendStatInformation(const QJsonObject& info);
    void signalWindowSizeChanged(QResizeEvent* event);
    void singalWaitingApprovalCancel();

public Q_SLOTS:
    void slotShowConnecting(const QString& connectionStateMessage);
    void slotShowDisconnected(const QString& connectionStateMessage);
    void slotRemoteHostNameChanged(const QString& deviceName);
    void slotActionConnect();
    // The remote host is connected.
    void slotRfbInitData();
    void slotActionStop();
    void slotConnectionError(const QString& text);
    void slotReConnect();
    void onRouteChanged(int type);
    void slotUpdateStatus();
    void slotUpdateSessionTime();
    void slotSendStatInformation(const QJsonObject& info);
    void slotHttpResponse(bool updateAvailable);
    void slotFrameReceived(const DesktopFramePtr& frame);
    void slotRemoteViewSettingsChanged(const RspViewer::RemoteViewSettings& settings);
    void slotFitTypeChanged(RspViewer::RspViewerFitType currentFit, RspViewer::RspViewerFitType oldFit,
                            bool isBestFit);
    void slotActionFullScreen();
    void slotActionFitToHeight();
    void slotActionFitToWidth();
    void slotActionFitToOrigin();
    void slotActionScale();
    void slotActionBestFit();
    // Applies the current fit type again to the present window and remote sizes.
    void refreshFitSize();
    void slotWindowSizeChanged(QResizeEvent* event);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateStatusLine();
    void buildCentralArea();
    void buildStatusBar();
    QLabel* addStatusField(const char* name, const QString& caption, const QString& value);
    void createControls();
    void setControlsEnabled(bool enabled);
    void stopLoadingMovie();
    void logStopSession();
    void closeWaitExpired();
    int viewError() const;
    void wireRemoteView();
    void wireActionBar();
    void applyFit(RspViewer::RspViewerFitType fitType);
    QSize remoteSize() const;

    MainApplication* m_application;
    ViewerStateController* m_stateController;
    ConnectionProcessWidget* m_connectionPage = nullptr;
    ActionBarWidget* m_actionBar = nullptr;
    common::TaskbarProgressView* m_taskbarProgress;
    HttpClient m_httpClient;
    RspViewWidget* m_rspWidget = nullptr;
    RemoteViewControl* m_view = nullptr;
    QSize m_viewMaximumSize;
    QSize m_remoteSize;
    QList<QAction*> m_controls;

    QWidget* m_connectionContainer = nullptr;
    // The page's card in the container; hidden while the container only
    // carries the status line over the remote view.
    QWidget* m_pageCard = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    QLabel* m_loadingLabel = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_deviceValue = nullptr;
    QLabel* m_connectionValue = nullptr;
    QLabel* m_statusValue = nullptr;
    QLabel* m_durationValue = nullptr;
    PaintedAnimation* m_loadingMovie = nullptr;

    QTimer m_sessionTimer;
    QTimer m_closeWait;
    QDateTime m_sessionStart;
    QDateTime m_lastConnected;
    int m_connectCount = 0;
    qint64 m_sessionDuration = 0;
    QString m_sessionId;
    bool m_hasLink = false;
    bool m_linkUnsupported = false;
    QString m_linkJid;
    QString m_agentId;
    QString m_subdomain;
    QString m_osType;
    QString m_linkVersion;
    QString m_statusMessage;
    QString m_deviceName;
    int m_connectionState = RspViewer::Disconnected;
    int m_routeCode = NoRoute;
    bool m_closing = false;
    bool m_shown = false;
};
