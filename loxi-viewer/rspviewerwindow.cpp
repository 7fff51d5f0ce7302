/*
 * Builds and runs the viewer's main window: a black central area in which the scroll area holding
 * the RspViewWidget and the connection page share one grid cell, with an action bar and a status
 * bar of device, route, state and duration. The view's signals move m_connectionState, m_routeCode
 * and m_statusMessage, and each change ends in signalUpdateStatus, which redraws the status bar
 * and the line under the page or view. setSessionLink takes the first session link and starts the
 * connection. The first show starts the busy animation, and closing waits for the library to
 * report the disconnection, bounded by m_closeWait. The fit methods turn the chosen fit and the
 * remote desktop size into a minimum size and a target size for the view.
 */
#include "loxi-viewer/rspviewerwindow.h"

#include "common/constants/productconstants.h"
#include "common/telemetry/auditlogger.h"
#include "common/telemetry/rmmlogger.h"
#include "common/telemetry/sentrellogger.h"
#include "loxi-viewer/actionbar/actionbarwidget.h"
#include "loxi-viewer/actionbar/positioncontroller.h"
#include "loxi-viewer/connectionprocesswidget.h"
#include "loxi-viewer/mainapplication.h"
#include "loxi-viewer/paintedanimation.h"
#include "loxi-viewer/remoteviewcontrol.h"
#include "loxi-viewer/rspviewwidget.h"
#include "loxi-viewer/sessionclock.h"
#include "loxi-viewer/taskbarprogressview.h"
#include "loxi-viewer/viewerartwork.h"
#include "loxi-viewer/viewerstatecontroller.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QGridLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using telemetry::audit::AuditLogger;
using telemetry::rmm::RmmLogger;
using telemetry::sentrel::SentrelLogger;

namespace {

// Spinner frame period, the pause before a reconnect restarts the busy animation, and the
// connection card's fixed width in pixels.
constexpr auto LOADING_FRAME_INTERVAL = 80ms;
constexpr auto RECONNECT_DELAY = 1000ms;
constexpr int PAGE_WIDTH = 560;

const QString CAPTION_STYLE = QStringLiteral("border: 0px; font: bold 11px; color: rgb(33, 33, 33)");
const QString VALUE_STYLE = QStringLiteral("border: 0px; font: bold 11px; color: rgb(100, 100, 100)");
const QString CONNECTING_STYLE = QStringLiteral("border: 0px; font: bold 11px; color: rgb(255, 99, 0); ");
const QString CONNECTED_STYLE = QStringLiteral("border: 0px; font: bold 11px; color: rgb(33, 132, 0); ");
const QString DISCONNECTED_STYLE = QStringLiteral("border: 0px; font: bold 11px; color: rgb(255, 33, 33); ");

// The black central area with the product's mark behind the page.
class CentralArea final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Paints the product's background art over the whole widget, so that empty space around the
    // page or the remote desktop is never left unpainted.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        viewerartwork::paintBackground(painter, rect());
    }
};

// Plain text format shows the text exactly as given, without rich-text interpretation, which
// matters for device names and error texts that come from outside.
QLabel* plainLabel(const QString& text, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

// The route as the status bar shows it, and as the audit record names it.
QString routeLabel(int routeCode)
{
    // Any code other than the three routes gives an empty string, which slotUpdateStatus shows as
    // None and the audit record stores as empty.
    switch (routeCode) {
    case RspViewerWindow::DirectRoute:
        return RspViewerWindow::tr("Direct");
    case RspViewerWindow::PeerToPeerRoute:
        return RspViewerWindow::tr("P2P");
    case RspViewerWindow::RelayRoute:
        return RspViewerWindow::tr("Relay");
    default:
        return QString();
    }
}

} // namespace

// Order matters: the central area must exist before its page and view are used, and the action bar
// before wireActionBar and buildStatusBar. The view is the one RspViewWidget built here, and the
// first show emits signalWindowLoaded, which starts the busy animation.
RspViewerWindow::RspViewerWindow(MainApplication* application)
    : m_application(application), m_stateController(new ViewerStateController(this)),
      m_taskbarProgress(new common::TaskbarProgressView(this))
{
    // The session clock ticks repeatedly; the close wait is a single deadline that starts only
    // when closing has to wait for a disconnection.
    m_sessionTimer.setInterval(SESSION_CLOCK_TICK);
    m_closeWait.setInterval(CLOSE_WAIT);
    m_closeWait.setSingleShot(true);

    setObjectName(QStringLiteral("RspViewerWindow"));
    buildCentralArea();
    // Reconnect and cancel stay hidden on the page; the state controller decides later when they
    // show.
    m_connectionPage->reconnecButton()->hide();
    m_connectionPage->setCancelVisible(false);
    createControls();
    // Off until a usable link arrives.
    m_actionBar = new ActionBarWidget(this);
    m_actionBar->setEnabled(false);
    setWindowTitle(PRODUCT_NAME);
    setWindowFlags(Qt::Window);
    resize(1024, 768);
    // Kept so that slotActionStop can undo the size limits the fit methods put on the view.
    m_viewMaximumSize = m_rspWidget->maximumSize();
    m_view = m_rspWidget;
    m_stateController->attach(this);
    m_stateController->showConnecting();

    // Stop, window-loaded, resize and status requests go through the window's own signals, so any
    // emitter reaches the same slots.
    connect(this, &RspViewerWindow::signalStopCommunication, this, &RspViewerWindow::slotActionStop);
    connect(this, &RspViewerWindow::signalWindowLoaded, this, &RspViewerWindow::slotActionConnect);
    connect(this, &RspViewerWindow::signalWindowSizeChanged, this, &RspViewerWindow::slotWindowSizeChanged);
    connect(this, &RspViewerWindow::signalUpdateStatus, this, &RspViewerWindow::slotUpdateStatus);
    wireRemoteView();
    connect(&m_sessionTimer, &QTimer::timeout, this, &RspViewerWindow::slotUpdateSessionTime);
    connect(&m_closeWait, &QTimer::timeout, this, &RspViewerWindow::closeWaitExpired);
    // Statistics go both to the HTTP client and to the telemetry log.
    connect(this, &RspViewerWindow::signalSendStatInformation, &m_httpClient,
            &HttpClient::slotSendEventRequest);
    connect(this, &RspViewerWindow::signalSendStatInformation, this,
            &RspViewerWindow::slotSendStatInformation);
    connect(&m_httpClient, &HttpClient::signalResponseData, this, &RspViewerWindow::slotHttpResponse);
    // The page's cancel button is forwarded as singalWaitingApprovalCancel for whoever listens to
    // the window.
    connect(m_connectionPage, &ConnectionProcessWidget::sigCancelButtonTriggered, this,
            &RspViewerWindow::singalWaitingApprovalCancel);
    wireActionBar();
    buildStatusBar();
    // Lets the bar read the initial viewport state once the view and the status bar exist.
    m_actionBar->slotViewPortStateChanged();
    m_sessionId = application->sessionId();
}

RspViewerWindow::~RspViewerWindow() = default;

void RspViewerWindow::wireRemoteView()
{
    // A host disconnection runs the full stop path, and sigReconnect stops first and then restarts
    // the animation after RECONNECT_DELAY.
    RspViewWidget* view = m_rspWidget;
    connect(view, &RspViewWidget::sigFitTypeChanged, this, &RspViewerWindow::slotFitTypeChanged);
    connect(view, &RspViewWidget::sigRemoteHostConnected, this, &RspViewerWindow::slotRfbInitData);
    connect(view, &RspViewWidget::sigRemoteHostDisconnected, this, &RspViewerWindow::slotActionStop);
    connect(view, &RspViewWidget::sigAttemptConnecting, this, &RspViewerWindow::slotShowConnecting);
    connect(view, &RspViewWidget::sigAttemptDisconnected, this, &RspViewerWindow::slotShowDisconnected);
    connect(view, &RspViewWidget::sigClientFrame, this, &RspViewerWindow::slotFrameReceived);
    connect(view, &RspViewWidget::sigRemoteViewSettingsChanged, this,
            &RspViewerWindow::slotRemoteViewSettingsChanged);
    connect(view, &RspViewWidget::sigReconnect, this, &RspViewerWindow::slotReConnect);
    connect(view, &RspViewWidget::sigRouteChanged, this, &RspViewerWindow::onRouteChanged);
}

void RspViewerWindow::wireActionBar()
{
    // Key and display commands go straight from the bar to the view; fit and full-screen commands
    // pass through the window, which first computes the sizes.
    ActionBarWidget* bar = m_actionBar;
    RspViewWidget* view = m_rspWidget;
    connect(bar, &ActionBarWidget::sigCtrlAltDel, view, &RspViewWidget::slotSendCtrlAltDelete);
    connect(bar, &ActionBarWidget::sigWinLock, view, &RspViewWidget::slotSendWinLock);
    connect(bar, &ActionBarWidget::sigSpecialKeys, view, &RspViewWidget::slotSpecialKeys);
    connect(bar, &ActionBarWidget::sigNonAppleKeyboard, view, &RspViewWidget::slotNonAppleKeyboard);
    connect(bar, &ActionBarWidget::sigEnableAudio, view, &RspViewWidget::slotEnableAudio);
    connect(bar, &ActionBarWidget::sigVolumeChanged, view, &RspViewWidget::onVolumeChaged);
    connect(bar, &ActionBarWidget::sigSwitchScreen, view, &RspViewWidget::slotSwitchToNextDisplay);
    connect(bar, &ActionBarWidget::signalSetViewPortToDisplay, view, &RspViewWidget::slotSetViewPortToDisplay);
    connect(bar, &ActionBarWidget::sigFullScreen, this, &RspViewerWindow::slotActionFullScreen);
    connect(bar, &ActionBarWidget::sigScale, this, &RspViewerWindow::slotActionScale);
    connect(bar, &ActionBarWidget::sigFitToOrign, this, &RspViewerWindow::slotActionFitToOrigin);
    connect(bar, &ActionBarWidget::sigBestFit, this, &RspViewerWindow::slotActionBestFit);
    connect(bar, &ActionBarWidget::sigShowAboutDialog, this, &RspViewerWindow::signalShowAboutDialog);
    connect(view, &RspViewWidget::sigFitTypeChanged, bar, &ActionBarWidget::slotFitTypeChanged);
    connect(view, &RspViewWidget::sigViewPortStateChanged, bar, &ActionBarWidget::slotViewPortStateChanged);
    connect(view, &RspViewWidget::sigAudioEnabled, bar, [bar](bool enabled) {
        if (enabled)
            bar->slotEnableAudioAction();
        else
            bar->slotDisableAudioAction();
    });
    // The bar pulls the viewport state on demand; viewPortState returns a default state when the
    // view is not the RspViewWidget.
    bar->setViewPortSource([this] { return viewPortState(); });
}

void RspViewerWindow::buildCentralArea()
{
    // The scroll area and the connection container share grid cell 0,0. The container is added
    // later, so it lies above the view, and visibility and mouse transparency decide which one the
    // user sees.
    auto* central = new CentralArea(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* grid = new QGridLayout(central);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);

    // Where the remote desktop is shown once connected.
    m_scrollArea = new QScrollArea(central);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setStyleSheet(QStringLiteral("border:none;"));
    // A resizable scroll area sizes the contents to the viewport, and the view's minimum size then
    // decides when scroll bars appear.
    m_scrollArea->setWidgetResizable(true);
    // The black area shows through wherever the remote desktop does not reach.
    m_scrollArea->viewport()->setAutoFillBackground(false);
    auto* contents = new QWidget(m_scrollArea);
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->setAutoFillBackground(false);
    auto* contentsGrid = new QGridLayout(contents);
    contentsGrid->setObjectName(QStringLiteral("gridLayout_2"));
    contentsGrid->setContentsMargins(0, 0, 0, 0);
    m_rspWidget = new RspViewWidget(contents);
    contentsGrid->addWidget(m_rspWidget, 0, 0);
    m_scrollArea->setWidget(contents);
    m_scrollArea->hide();
    grid->addWidget(m_scrollArea, 0, 0);

    m_connectionContainer = new QWidget(central);
    m_connectionContainer->setObjectName(QStringLiteral("connectionContatiner"));
    auto* column = new QVBoxLayout(m_connectionContainer);
    column->setObjectName(QStringLiteral("verticalLayout_4"));
    column->addStretch(3);
    auto* background = new QFrame(m_connectionContainer);
    background->setObjectName(QStringLiteral("background"));
    background->setStyleSheet(
        QStringLiteral("#background { background-color: rgb(97, 104, 112); border-radius: 6px; }"));
    // The card keeps PAGE_WIDTH whatever the window size; the stretches of 3 above and 4 below
    // place it a little above the middle.
    background->setFixedWidth(PAGE_WIDTH);
    auto* row = new QHBoxLayout(background);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setContentsMargins(0, 0, 0, 0);
    row->setSizeConstraint(QLayout::SetMinimumSize);
    m_connectionPage = new ConnectionProcessWidget(background);
    row->addWidget(m_connectionPage);
    column->addWidget(background, 0, Qt::AlignHCenter);
    m_pageCard = background;

    m_loadingLabel = new QLabel(m_connectionContainer);
    m_loadingLabel->setObjectName(QStringLiteral("loadingLabel"));
    m_loadingLabel->setStyleSheet(QStringLiteral("background: transparent;"));
    m_loadingLabel->setAlignment(Qt::AlignCenter);
    // Leaves 8 pixels above and below the spinner artwork.
    m_loadingLabel->setFixedHeight(viewerartwork::LOADING_SIZE + 16);
    m_statusText =
        plainLabel(QString(), QStringLiteral("font: bold 15px; color: gray; background: transparent;"),
                   m_connectionContainer);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_statusText->setAlignment(Qt::AlignCenter);
    m_statusText->setWordWrap(true);
    m_statusText->hide();
    column->addWidget(m_loadingLabel);
    column->addWidget(m_statusText);
    column->addStretch(4);
    grid->addWidget(m_connectionContainer, 0, 0);

    setCentralWidget(central);
}

void RspViewerWindow::buildStatusBar()
{
    // The fields are permanent widgets on the right of the bar, so temporary status messages never
    // cover them.
    statusBar()->setObjectName(QStringLiteral("statusBar"));
    statusBar()->setSizeGripEnabled(false);
    m_deviceValue = addStatusField("deviceValue", tr("Device: "), QString());
    m_connectionValue = addStatusField("connectionValue", tr("Connection: "), tr("None"));
    m_statusValue = addStatusField("statusValue", tr("Status: "), tr("Disconnected"));
    m_statusValue->setStyleSheet(DISCONNECTED_STYLE);
    // Wide enough for every state, so that the bar does not jump or clip.
    QFont bold = m_statusValue->font();
    bold.setBold(true);
    bold.setPixelSize(11);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (const QString& text : {tr("Connecting"), tr("Connected"), tr("Disconnected")})
        widest = qMax(widest, metrics.horizontalAdvance(text));
    m_statusValue->setMinimumWidth(widest + 6);
    m_durationValue = addStatusField("durationValue", tr("Session Duration: "), QStringLiteral("00:00:00"));
}

QLabel* RspViewerWindow::addStatusField(const char* name, const QString& caption, const QString& value)
{
    // Each field is a caption label followed by a value label; only the value label gets the
    // object name and is returned for later updates.
    statusBar()->addPermanentWidget(plainLabel(caption, CAPTION_STYLE, this));
    QLabel* label = plainLabel(value, VALUE_STYLE, this);
    label->setObjectName(QString::fromLatin1(name));
    statusBar()->addPermanentWidget(label);
    return label;
}

void RspViewerWindow::createControls()
{
    // The actions are kept only in m_controls so that setControlsEnabled can switch them together;
    // nothing here adds them to a menu or connects their triggers.
    const auto control = [this](const char* name, const QString& text, const QString& toolTip = QString()) {
        auto* action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        if (!toolTip.isEmpty())
            action->setToolTip(toolTip);
        m_controls.append(action);
    };
    control("actionConnect", tr("Connect"));
    control("actionStop", tr("Stop"));
    control("actionExit", tr("Exit"));
    control("actionAbout", tr("About"));
    control("actionHelp", tr("Help"));
    control("actionOptions", tr("Options"));
    control("actionShowFullScreen", tr("Full Screen"), tr("Show Full Screen Window, Closed with F11 key"));
    control("actionPause", tr("Pause"));
    control("actionSendCtrl", tr("Send Ctrl"));
    control("actionSendAlt", tr("Send Alt"));
    control("actionSend_Ctrl_Alt_Del", tr("Send Ctrl+Alt+Del"));
    control("actionSend_Ctrl_Esc", tr("Send Ctrl+Esc"));
    control("actionFitWidth", tr("Fit To Width"), tr("Fit image to Window Width"));
    control("actionFitHeight", tr("Fit To Height"), tr("Fit image to Window Width"));
    control("actionFitOrigin", tr("Fit To Origin"), tr("Keep Target Size"));
}

void RspViewerWindow::setControlsEnabled(bool enabled)
{
    // qAsConst iterates without detaching the list.
    for (QAction* action : qAsConst(m_controls))
        action->setEnabled(enabled);
}

// Shows the page with its card and lets the container take mouse input again after showRemoteView
// made it transparent.
void RspViewerWindow::showConnectionPage()
{
    // The bar acts on a remote desktop: over the page it would only cover it.
    m_actionBar->hide();
    m_scrollArea->hide();
    m_connectionContainer->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_pageCard->show();
    m_connectionContainer->show();
    m_connectionPage->show();
    // A reason shown under the remote view is the page's headline now.
    updateStatusLine();
}

void RspViewerWindow::showRemoteView()
{
    // The container is hidden first so that the view does not flash under a stale page;
    // updateStatusLine may show it again when a status line is set.
    m_connectionContainer->hide();
    // From now on the container only lays the status line over the view; the
    // pointer goes through it to the view and its scroll bars.
    m_pageCard->hide();
    m_connectionContainer->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_scrollArea->show();
    m_actionBar->show();
    m_actionBar->raise();
    m_actionBar->positionController()->place();
    // What the technician types from now on goes to the remote desktop.
    m_rspWidget->setFocus();
}

void RspViewerWindow::leaveFullScreen()
{
    if (isFullScreen())
        setWindowState(windowState() & ~Qt::WindowFullScreen);
}

void RspViewerWindow::setSessionLink(const SessionLink& link)
{
    // The first link wins: a later link, with the same or another scheme and authority, is only
    // logged and has no effect.
    const QString jid = link.scheme + QStringLiteral("://") + link.authority;
    if (m_hasLink) {
        qDebug() << (jid == m_linkJid ? "reset data with same Jid" : "reset data with different Jid");
        return;
    }
    m_hasLink = true;
    m_linkJid = jid;
    m_linkVersion = link.version;
    m_osType = link.osType;
    // An invalid link stops the spinner and disables the controls. The action bar also stays
    // disabled, since the enabling further down is never reached.
    if (!link.valid) {
        // Kept on screen for as long as the window lives: no connection follows.
        m_linkUnsupported = true;
        stopLoadingMovie();
        setControlsEnabled(false);
        Q_EMIT signalUpdateStatus();
        return;
    }
    // Only the first dot-separated label is kept: a user name "a1.b2" gives agent id "a1", and the
    // host's first label becomes the subdomain.
    const QUrl url(link.link, QUrl::TolerantMode);
    m_agentId = url.userName().section(QLatin1Char('.'), 0, 0);
    m_subdomain = url.host().section(QLatin1Char('.'), 0, 0);
    SentrelLogger::instance().setFieldValues({{QStringLiteral("agentId"), m_agentId}});
    // The client is set up and connected only when the view accepts the link's parameters; either
    // way the controls and the bar are enabled below.
    if (m_view && m_view->setConnectionParams(link)) {
        m_view->initClient();
        startConnection();
    }
    setControlsEnabled(true);
    m_actionBar->setEnabled(true);
    m_actionBar->fitToDevice(m_osType == QLatin1String("4"));
}

bool RspViewerWindow::startConnection()
{
    // Without a view, the window's own state decides whether a connection is already under way. A
    // second call while connecting starts nothing and returns false.
    const bool connecting = m_view ? m_view->isConnecting() : m_connectionState == RspViewer::Connecting;
    if (connecting)
        return false;
    m_connectionState = RspViewer::Connecting;
    // The route is cleared because the old one ends with the old connection; onRouteChanged sets
    // the new one.
    m_routeCode = NoRoute;
    Q_EMIT signalUpdateStatus();
    if (m_view && !m_view->connectClient()) {
        // No callback will ever end a connection that did not start: it is over now.
        qWarning() << "The connection could not be started";
        slotActionStop();
        return false;
    }
    return true;
}

int RspViewerWindow::viewError() const
{
    // Without a view, the last stored errorCode stands.
    return m_view ? m_view->lastError() : errorCode;
}

void RspViewerWindow::slotShowConnecting(const QString& connectionStateMessage)
{
    m_statusMessage = connectionStateMessage;
    errorCode = viewError();
    // The spinner is restarted only if one exists, is idle and the link is usable, so an
    // unsupported link's message never gets a busy ring.
    if (m_loadingMovie && !m_linkUnsupported && !m_loadingMovie->isRunning())
        m_loadingMovie->start();
    m_connectionState = RspViewer::Connecting;
    m_routeCode = NoRoute;
    Q_EMIT signalUpdateStatus();
    Q_EMIT signalSendConnectionStatus(RspViewer::Connecting);
    SentrelLogger::instance().logInfo({{QStringLiteral("name"), QStringLiteral("connecting")},
                                       {QStringLiteral("message"), connectionStateMessage}});
}

void RspViewerWindow::slotShowDisconnected(const QString& connectionStateMessage)
{
    // Nothing is under way any more: no busy ring under a rejection.
    stopLoadingMovie();
    m_statusMessage = connectionStateMessage;
    errorCode = viewError();
    m_connectionState = RspViewer::Disconnected;
    m_routeCode = NoRoute;
    Q_EMIT signalUpdateStatus();
    Q_EMIT signalSendConnectionStatus(RspViewer::Disconnected);
}

void RspViewerWindow::slotRemoteHostNameChanged(const QString& deviceName)
{
    // The title reads "device - product".
    m_deviceName = deviceName;
    setWindowTitle(QStringLiteral("%1 - %2").arg(deviceName, PRODUCT_NAME));
    Q_EMIT signalUpdateStatus();
}

void RspViewerWindow::slotActionConnect()
{
    qDebug() << "RfbThread starting";
    // An unsupported link keeps its message without an animation. Despite the log line, this
    // starts only the busy animation; the connection itself starts in startConnection.
    if (m_linkUnsupported)
        return;
    // The animation is made on first use and reused afterwards, so its frameChanged connection
    // exists only once.
    if (!m_loadingMovie) {
        m_loadingMovie = new PaintedAnimation(&viewerartwork::loadingFrame, viewerartwork::SPINNER_FRAMES,
                                              LOADING_FRAME_INTERVAL, this);
        connect(m_loadingMovie, &PaintedAnimation::frameChanged, m_loadingLabel, &QLabel::setPixmap);
    }
    m_loadingMovie->start();
    // A status text left from earlier stays visible under the new spinner; an empty one is hidden.
    m_statusText->setVisible(!m_statusText->text().isEmpty());
}

void RspViewerWindow::stopLoadingMovie()
{
    if (m_loadingMovie)
        m_loadingMovie->stop();
    m_loadingLabel->clear();
}

void RspViewerWindow::slotRfbInitData()
{
    stopLoadingMovie();
    m_statusText->clear();
    m_statusText->hide();
    m_statusMessage.clear();
    errorCode = 0;
    m_connectionState = RspViewer::Connected;
    Q_EMIT signalUpdateStatus();
    Q_EMIT signalSendConnectionStatus(RspViewer::Connected);
    m_lastConnected = QDateTime::currentDateTimeUtc();
    // The session start is set only on the first connection, so the duration and the SessionEnd
    // record span every reconnection; m_lastConnected tracks the latest.
    if (++m_connectCount == 1)
        m_sessionStart = m_lastConnected;
    m_sessionTimer.start();
    slotUpdateSessionTime();
    m_stateController->showConnected();
}

void RspViewerWindow::slotActionStop()
{
    qDebug() << "Stop signalled";
    m_sessionTimer.stop();
    m_lastConnected = QDateTime();
    // Logged on every stop, so each disconnection writes a SessionEnd with the duration since the
    // first connection.
    logStopSession();
    // While closing, this is the disconnection closeEvent waited for: the deadline is cancelled
    // and the event loop asked to quit. quit returns, so the rest of the stop path still runs.
    if (m_closing) {
        qDebug() << "Application stopping...";
        m_closeWait.stop();
        QCoreApplication::quit();
    }
    // Drops the size limits a fit set, so the view can shrink again while no picture is shown.
    m_rspWidget->setMinimumSize(0, 0);
    m_rspWidget->setMaximumSize(m_viewMaximumSize);
    // The controller learns why with the status.
    errorCode = viewError();
    Q_EMIT signalSendConnectionStatus(RspViewer::Disconnected);
    m_deviceName = tr("None");
    m_routeCode = NoRoute;
    m_connectionState = RspViewer::Disconnected;
    m_statusMessage = m_view ? m_view->lastErrorText() : QString();
    Q_EMIT signalUpdateStatus();
    stopLoadingMovie();
    // A rejection page stays up, so that the user still sees why the connection was refused
    // instead of a generic disconnected page.
    const ViewerStateController::State page = m_stateController->state();
    if (page != ViewerStateController::Rejected && page != ViewerStateController::RejectedByTimeout)
        m_stateController->showDisconnected();
}

void RspViewerWindow::slotConnectionError(const QString& text)
{
    qDebug() << "Enter slotActionStop()";
    // The full stop runs first; the given text then replaces the view's error text as the status
    // message.
    slotActionStop();
    qDebug() << "Exit slotActionStop()";
    m_statusMessage = text;
    errorCode = viewError();
    Q_EMIT signalUpdateStatus();
}

void RspViewerWindow::slotReConnect()
{
    qDebug() << "Enter slotActionStop()";
    // The restart only runs slotActionConnect, which restarts the busy animation, one
    // RECONNECT_DELAY later.
    slotActionStop();
    qDebug() << "Exit slotActionStop()";
    QTimer::singleShot(RECONNECT_DELAY, this, &RspViewerWindow::slotActionConnect);
}

void RspViewerWindow::onRouteChanged(int type)
{
    qDebug() << "Route changed to: " << type;
    // The old label is read before m_routeCode changes, so the audit record carries both values.
    const QString oldLabel = routeLabel(m_routeCode);
    QString name;
    // Library route codes 0, 1 and 2 map to direct, peer-to-peer and relay; any other value clears
    // the route and is logged as "none".
    switch (type) {
    case 0:
        m_routeCode = DirectRoute;
        name = QStringLiteral("direct");
        break;
    case 1:
        m_routeCode = PeerToPeerRoute;
        name = QStringLiteral("stun");
        break;
    case 2:
        m_routeCode = RelayRoute;
        name = QStringLiteral("relay");
        break;
    default:
        m_routeCode = NoRoute;
        name = QStringLiteral("none");
        break;
    }
    SentrelLogger& sentrel = SentrelLogger::instance();
    // The telemetry field and its log entry change only when the route name differs from the one
    // stored; the audit record below is written on every call, even when nothing changed.
    if (sentrel.fieldValue(QStringLiteral("route")).toString() != name) {
        sentrel.setFieldValues({{QStringLiteral("route"), name}});
        sentrel.logInfo(
            {{QStringLiteral("name"), QStringLiteral("route changed")}, {QStringLiteral("message"), name}});
    }
    AuditLogger::instance().log({
        {QStringLiteral("actionType"), 10002},
        {QStringLiteral("oldValue"), QJsonObject{{QStringLiteral("connectionType"), oldLabel}}},
        {QStringLiteral("newValue"),
         QJsonObject{{QStringLiteral("connectionType"), routeLabel(m_routeCode)}}},
    });
    Q_EMIT signalUpdateStatus();
}

QString RspViewerWindow::unsupportedLinkText()
{
    return tr(
        "Current version of Tarvex Remote Desktop doesn't support the format of TakeOver link provided.\n"
        "Please update Tarvex Remote Control or contact your administrator.");
}

void RspViewerWindow::updateStatusLine()
{
    // While the page is up it says what goes on; the line under it only keeps
    // the reason an unusable link gives, which no later state hides. Over the
    // remote view nothing else says why the picture went or that the device
    // is tried again: the line shows there until the picture is back.
    const bool pageShown = m_scrollArea->isHidden();
    // The reason for an unsupported link wins in every state; otherwise the message shows only
    // over the remote view.
    const QString status = m_linkUnsupported ? unsupportedLinkText()
                           : pageShown       ? QString()
                                             : m_statusMessage;
    m_statusText->setText(status);
    m_statusText->setVisible(!status.isEmpty());
    // Over the view, the container exists only to hold the status line, so it hides whenever there
    // is nothing to say.
    if (!pageShown)
        m_connectionContainer->setVisible(!status.isEmpty());
}

void RspViewerWindow::slotUpdateStatus()
{
    updateStatusLine();
    m_deviceValue->setText(m_deviceName);
    const QString route = routeLabel(m_routeCode);
    // An empty route label shows as None.
    m_connectionValue->setText(route.isEmpty() ? tr("None") : route);
    switch (m_connectionState) {
    case RspViewer::Connecting:
        m_statusValue->setText(tr("Connecting"));
        m_statusValue->setStyleSheet(CONNECTING_STYLE);
        // Connecting shows a busy, running taskbar indicator, Connected hides it, and any other
        // state stops it.
        m_taskbarProgress->setBusy();
        m_taskbarProgress->resume();
        m_taskbarProgress->show();
        break;
    case RspViewer::Connected:
        m_statusValue->setText(tr("Connected"));
        m_statusValue->setStyleSheet(CONNECTED_STYLE);
        m_taskbarProgress->hide();
        break;
    default:
        m_statusValue->setText(tr("Disconnected"));
        m_statusValue->setStyleSheet(DISCONNECTED_STYLE);
        m_taskbarProgress->stop();
        break;
    }
}

void RspViewerWindow::slotUpdateSessionTime()
{
    // Before the first connection m_sessionStart is invalid, and QDateTime::msecsTo then gives 0,
    // so the clock reads zero.
    m_durationValue->setText(
        sessionclock::durationText(m_sessionStart.msecsTo(QDateTime::currentDateTimeUtc())));
}

void RspViewerWindow::slotSendStatInformation(const QJsonObject& info)
{
    // The statistics object is written as compact JSON text in a single telemetry field.
    SentrelLogger::instance().logInfo(
        {{QStringLiteral("name"), QStringLiteral("stat info")},
         {QStringLiteral("stat"), QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact))}});
}

void RspViewerWindow::slotHttpResponse(bool updateAvailable)
{
    qDebug() << "Statistics answered, update available:" << updateAvailable;
}

void RspViewerWindow::logStopSession()
{
    // Seconds since the first connection, or 0 when the session never connected.
    m_sessionDuration = m_sessionStart.isValid() ? m_sessionStart.secsTo(QDateTime::currentDateTimeUtc()) : 0;
    qDebug() << "logStopSession : " << m_sessionDuration;
    RmmLogger::instance().log(sessionclock::sessionEvent({m_sessionId, m_subdomain, m_agentId},
                                                         QStringLiteral("SessionEnd"), m_sessionDuration));
    qDebug() << "exit logStopSession";
}

void RspViewerWindow::closeEvent(QCloseEvent* event)
{
    // A close request that arrives while the first one is still waiting for the disconnection is
    // ignored.
    if (m_closing) {
        qWarning() << "closeEvent was called twice!!!. Second closeEvent was ignored.";
        event->ignore();
        return;
    }
    m_closing = true;
    SentrelLogger::instance().logEvent(QStringLiteral("closing"), QString());
    m_sessionTimer.stop();
    hide();
    // A request still waiting for the remote user's approval is withdrawn before the application
    // announces that it closes.
    if (m_stateController->state() == ViewerStateController::WaitingForApproval)
        m_application->sendApprovalCancel();
    m_application->sendAboutToClose();
    if (m_view) {
        m_view->setClosing();
        // When a disconnection is under way, the event is ignored and the window stays hidden.
        // slotActionStop quits once the library reports the end, and m_closeWait ends the process
        // if it never does.
        if (m_view->disconnectClient()) {
            // The stop path quits once the library reports the disconnection;
            // a library that never does must not keep a hidden viewer alive.
            event->ignore();
            m_closeWait.start();
            return;
        }
    }
    // With no view, or no disconnection to wait for, the session is logged here and the window
    // closes at once.
    logStopSession();
    event->accept();
}

void RspViewerWindow::closeWaitExpired()
{
    // Quits without the disconnection callback; CLOSE_WAIT is printed in its own count, which the
    // message calls seconds.
    qWarning().noquote() << QStringLiteral(
                                "No disconnection reported within %1 s; the viewer ends without it")
                                .arg(CLOSE_WAIT.count());
    QCoreApplication::quit();
}

void RspViewerWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Resizing goes through signalWindowSizeChanged to slotWindowSizeChanged, which redoes the
    // current fit for the new viewport.
    Q_EMIT signalWindowSizeChanged(event);
}

void RspViewerWindow::slotWindowSizeChanged(QResizeEvent*)
{
    refreshFitSize();
}

ViewPortState RspViewerWindow::viewPortState() const
{
    // Only the RspViewWidget has a viewport state; any other view yields a default state.
    if (m_view == m_rspWidget)
        return m_rspWidget->viewPortState();
    return ViewPortState();
}

void RspViewerWindow::slotFrameReceived(const DesktopFramePtr&)
{
    // Counts every frame the view reports; the frame itself is not kept.
    ++framesReceived;
}

void RspViewerWindow::slotRemoteViewSettingsChanged(const RspViewer::RemoteViewSettings& settings)
{
    // The remote desktop size is stored first, because both best fit and the other fits read it
    // through remoteSize.
    m_remoteSize = QSize(settings.width, settings.height);
    if (m_rspWidget->isBestFit())
        slotActionBestFit();
    else
        refreshFitSize();
}

QSize RspViewerWindow::remoteSize() const
{
    // Until the remote side has reported a non-empty size, the view's own target size stands in.
    return m_remoteSize.isEmpty() ? QSize(m_rspWidget->targetSize()) : m_remoteSize;
}

void RspViewerWindow::slotFitTypeChanged(RspViewer::RspViewerFitType currentFit, RspViewer::RspViewerFitType,
                                         bool)
{
    // A scaled picture always fits the viewport, so scroll bars would only take space; every other
    // fit shows them when needed.
    const Qt::ScrollBarPolicy policy =
        currentFit == RspViewer::FitScale ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    m_scrollArea->setHorizontalScrollBarPolicy(policy);
    m_scrollArea->setVerticalScrollBarPolicy(policy);
}

void RspViewerWindow::slotActionFullScreen()
{
    // XOR toggles only the full-screen bit and keeps a maximized or minimized state; the fit is
    // then redone for the new size.
    setWindowState(windowState() ^ Qt::WindowFullScreen);
    refreshFitSize();
}

void RspViewerWindow::slotActionFitToHeight()
{
    // Every explicit fit choice clears best fit, so a later report of the remote size no longer
    // resizes the window.
    m_rspWidget->setBestFit(false);
    applyFit(RspViewer::FitToHeight);
}

void RspViewerWindow::slotActionFitToWidth()
{
    m_rspWidget->setBestFit(false);
    applyFit(RspViewer::FitToWidth);
}

void RspViewerWindow::slotActionFitToOrigin()
{
    m_rspWidget->setBestFit(false);
    applyFit(RspViewer::FitToOrigin);
}

void RspViewerWindow::slotActionScale()
{
    m_rspWidget->setBestFit(false);
    applyFit(RspViewer::FitScale);
}

void RspViewerWindow::slotActionBestFit()
{
    m_rspWidget->setBestFit(true);
    // The window grows or shrinks to show the remote desktop as it is, as far
    // as the screen allows; scroll bars show the rest.
    if (!isFullScreen() && !isMaximized() && !m_remoteSize.isEmpty()) {
        // For example, with a window of 1024x768 and a viewport of 1024x718, frame is 0x50; a
        // 1920x1080 desktop asks for 1920x1130, which a 1920x1040 screen area bounds to 1920x1040.
        const QSize frame = size() - m_scrollArea->maximumViewportSize();
        QSize wanted = m_remoteSize + frame;
        if (const QScreen* screen = this->screen())
            wanted = wanted.boundedTo(screen->availableGeometry().size());
        resize(wanted);
    }
    // Best fit always shows the picture at its own size; scroll bars cover whatever the window
    // could not grow to show.
    applyFit(RspViewer::FitToOrigin);
}

void RspViewerWindow::refreshFitSize()
{
    applyFit(m_rspWidget->fitType());
}

void RspViewerWindow::applyFit(RspViewer::RspViewerFitType fitType)
{
    // The area the scroll area offers without scroll bars, and with one where
    // the fit lets the picture run past the other edge.
    const QSize viewport = m_scrollArea->maximumViewportSize();
    const int barExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollArea);
    const QSize remote = remoteSize();
    QSize target;
    QSize minimum;
    switch (fitType) {
    case RspViewer::FitToHeight:
        // For example, with a viewport of 1000x700, a bar of 17 and a 1920x1080 desktop, the
        // target is unbounded by 683 and the minimum becomes 1214x683, so the width scrolls. qMax
        // keeps the height at least 1.
        target = QSize(QWIDGETSIZE_MAX, qMax(1, viewport.height() - barExtent));
        minimum = remote.scaled(target, Qt::KeepAspectRatio);
        break;
    case RspViewer::FitToWidth:
        target = QSize(qMax(1, viewport.width() - barExtent), QWIDGETSIZE_MAX);
        minimum = remote.scaled(target, Qt::KeepAspectRatio);
        break;
    case RspViewer::FitScale:
        target = viewport;
        // A minimum of zero lets the view shrink with the window, which is why slotFitTypeChanged
        // turns the scroll bars off for this fit.
        minimum = QSize(0, 0);
        break;
    case RspViewer::FitToOrigin:
    default:
        // Any fit not listed falls back to the remote desktop's own size as both target and
        // minimum.
        target = remote;
        minimum = remote;
        break;
    }
    // The minimum size is set before the fit type, so the view already has its size when it
    // applies the new fit.
    m_rspWidget->setMinimumSize(minimum);
    m_rspWidget->setFitType(fitType, target.width(), target.height());
}

void RspViewerWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Only window-state changes matter here; other change events only go to the base class.
    if (event->type() != QEvent::WindowStateChange)
        return;
    // The bar hides itself only where it would cover the remote desktop for good.
    m_actionBar->setFullScreenState(isFullScreen());
    // In full screen the bar hides itself, because nothing else is left on screen that it could
    // stay out of the way of.
    m_actionBar->setAutoHide(isFullScreen());
}

void RspViewerWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show hands the native window to the taskbar indicator and emits
    // signalWindowLoaded; the native window handle exists once the window is shown.
    if (m_shown)
        return;
    m_shown = true;
    m_taskbarProgress->setWindow(windowHandle());
    Q_EMIT signalWindowLoaded();
}

QString RspViewerWindow::statusLineText() const
{
    // A hidden line reads as empty even when it still holds text.
    return m_statusText->isHidden() ? QString() : m_statusText->text();
}
