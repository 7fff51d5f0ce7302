/*
 * Runs the viewer's side of the link to its controller. start opens a TCP IPC client and builds
 * the viewer window and telemetry, and the session id is sent as authentication once the link is
 * up. Each incoming message is parsed and logged, with the link's query and the token masked. It
 * is then dispatched through a table of command handlers that drive the window and its state page.
 * A single single-shot wait timer, replaced or deleted by each phase, bounds the waits for CONNECT
 * and for approval. Window status, about requests and telemetry go back over the same client, and
 * on quit queued log events are flushed before the link closes.
 */
#include "loxi-viewer/mainapplication.h"

#include "common/constants/ipcconstants.h"
#include "common/constants/productconstants.h"
#include "common/ipc/ipcmessage.h"
#include "common/ipc/ipctcpclient.h"
#include "common/link/maskedlink.h"
#include "common/log/maskedtext.h"
#include "common/settings/globalsettings.h"
#include "common/telemetry/auditlogger.h"
#include "common/telemetry/ipclogsender.h"
#include "common/telemetry/rmmlogger.h"
#include "common/telemetry/sentrellogger.h"
#include "loxi-viewer/rspviewerwindow.h"
#include "loxi-viewer/viewerstatecontroller.h"
#include "platform/window/raisewindow.h"

#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>

using remote::ipc::IpcMessage;
using remote::ipc::IpcTcpClient;
using telemetry::audit::AuditLogger;
using telemetry::rmm::RmmLogger;
using telemetry::sentrel::SentrelLogger;

namespace {

const QString KEY_STATUS_CODE = QStringLiteral("statusCode");
const QString KEY_ERROR_CODE = QStringLiteral("errorCode");
const QString KEY_FRAMES_RECEIVED = QStringLiteral("framesReceived");
const QString KEY_DEVICE_ID = QStringLiteral("deviceId");
const QString KEY_DEVICE_NAME = QStringLiteral("deviceName");

// STATUS codes by connection status.
constexpr int STATUS_CONNECTING = 3;
constexpr int STATUS_CONNECTED = 4;
constexpr int STATUS_DISCONNECTED = 5;

// A whole JSON number as a 64-bit integer; -1 for anything else. Doubles hold
// whole numbers exactly up to 2^53.
qint64 wholeNumber(const QJsonValue& value)
{
    constexpr double exactLimit = 9007199254740992.0;
    if (!value.isDouble())
        return -1;
    const double number = value.toDouble();
    // Worked: 42.0 gives 42, while 1.5, a string "7" and 2^60 each give -1.
    if (std::trunc(number) != number || std::fabs(number) > exactLimit)
        return -1;
    return qint64(number);
}

// START carries the takeover link, CONNECT the device's session token: the
// log shows the link without its query and the token's length only.
QString loggablePayload(const QString& command, const QString& payload)
{
    if (command == IPC_START)
        return maskedLink(payload);
    if (command == IPC_CONNECT)
        return maskedText(payload);
    return payload;
}

} // namespace

MainApplication::MainApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The telemetry flush and the IPC teardown run on aboutToQuit, while the event loop is ending
    // and the client and sender still exist.
    connect(this, &QCoreApplication::aboutToQuit, this, &MainApplication::onAboutToQuit);
}

MainApplication::~MainApplication()
{
    // The telemetry sender goes first, then the timer and the window. The IPC client was made with
    // this object as parent and is left to QObject.
    m_logSender.reset();
    delete m_waitTimer;
    delete m_window;
}

void MainApplication::start(const QString& link)
{
    Q_UNUSED(link)
    setOrganizationName(COMPANY_NAME);
    setApplicationName(VIEWER_NAME);
    setApplicationVersion(PRODUCT_VERSION);

    // start may run again: any previous timer, client and window are dropped, and the state
    // returns to Idle.
    stopWaitTimer();
    delete m_ipcClient;
    m_state = Idle;
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 2) {
        // argv[1] is the session id. It is sent with IPC_AUTH once the link is up and attached to
        // telemetry events.
        m_sessionId = arguments.at(1);
        SentrelLogger::instance().setFieldValues({{QStringLiteral("session_id"), m_sessionId}});
    }
    m_ipcClient = new IpcTcpClient(this);
    // Queued, so each message is handled from the event loop after the client's signal emission
    // has returned.
    connect(m_ipcClient, &IpcTcpClient::onReceiveMessage, this, &MainApplication::sltReceiveMessage,
            Qt::QueuedConnection);
    connect(m_ipcClient, &IpcTcpClient::onIpcConnected, this, &MainApplication::sltIpcConnected);
    connect(m_ipcClient, &IpcTcpClient::onIpcDisconnected, this, &MainApplication::sltIpcDisconnected);

    setupTelemetry();

    delete m_window;
    m_window = new RspViewerWindow(this);
    // Losing the link, CLOSE, a cancelled approval and an expired connect wait all close the
    // window through closeViewer.
    connect(this, &MainApplication::closeViewer, m_window, &QWidget::close);
    connect(m_window, &RspViewerWindow::signalSendConnectionStatus, this,
            &MainApplication::sltSendConnectionStatus);
    connect(m_window, &RspViewerWindow::signalShowAboutDialog, this, &MainApplication::sltSendShowAboutDialogReq);
    connect(m_window, &RspViewerWindow::singalWaitingApprovalCancel, this,
            &MainApplication::sltWaitingApprovalCancel);

    // Connecting comes last, so every signal above is wired before the link can report itself up.
    m_ipcClient->connectToServer();
}

std::chrono::seconds MainApplication::approvalWait(const QString& payload)
{
    bool ok = false;
    qint64 seconds = payload.toLongLong(&ok);
    // Digits beyond the 64-bit range still ask for a long wait.
    static const QRegularExpression digits(QStringLiteral("^\\+?[0-9]+$"));
    // Worked: "30" gives 30 s plus the margin. "0", "-5" or "abc" give DEFAULT_APPROVAL_WAIT. A
    // digit string too long for qint64 counts as LONGEST_APPROVAL_WAIT and so gets the cap.
    if (!ok && digits.match(payload).hasMatch())
        seconds = LONGEST_APPROVAL_WAIT.count();
    else if (!ok)
        seconds = 0;
    if (seconds <= 0)
        return DEFAULT_APPROVAL_WAIT;
    // The cap leaves room for the margin, so the result never exceeds LONGEST_APPROVAL_WAIT. Any
    // request at or above the longest wait minus the margin ends at exactly the longest.
    const qint64 longest = LONGEST_APPROVAL_WAIT.count() - APPROVAL_WAIT_MARGIN.count();
    return std::chrono::seconds(std::min(seconds, longest)) + APPROVAL_WAIT_MARGIN;
}

void MainApplication::sltIpcConnected()
{
    qDebug() << "slIpcConnected";
    // Only a fresh start or a reconnect after losing the link authenticates. In any other state
    // the signal is ignored.
    if (m_state != Idle && m_state != Disconnected)
        return;
    m_state = Authenticating;
    // Without a session id the state stays Authenticating and nothing is sent.
    if (m_sessionId.isEmpty())
        return;
    qDebug().noquote() << "message to client sent: (" + m_sessionId + ")";
    send(IPC_AUTH, m_sessionId);
    m_state = Authenticated;
}

void MainApplication::sltIpcDisconnected()
{
    qDebug() << "slIpcDisconnected";
    m_state = Disconnected;
    Q_EMIT closeViewer();
}

void MainApplication::sltReceiveMessage(const QString& data)
{
    const IpcMessage message(data);
    const QString payload = message.data().toString();
    const QString logged = loggablePayload(message.command(), payload);
    qDebug().noquote() << "MainAppication#slReceiveMessage: " + message.command() + QLatin1Char(':') + logged;
    qDebug().noquote() << "Received command" << message.command() << "from Kestrane: " + logged;
    // A command with no handler is dropped after it has been logged.
    if (const Handler handler = handlerFor(message.command()))
        (this->*handler)(payload);
}

MainApplication::Handler MainApplication::handlerFor(const QString& command)
{
    // Exact words: the controller writes them in upper case.
    static const QHash<QString, Handler> handlers{
        {IPC_START, &MainApplication::onStart},
        {IPC_CONNECT, &MainApplication::onConnect},
        {IPC_RECONNECT, &MainApplication::onReconnect},
        {IPC_APPROVAL_WAIT, &MainApplication::onApprovalWait},
        {IPC_APPROVAL_DENY, &MainApplication::onApprovalDeny},
        {IPC_APPROVAL_DENY_BY_TIMEOUT, &MainApplication::onApprovalDenyByTimeout},
        {IPC_DEVICE_INFO, &MainApplication::onDeviceInfo},
        {IPC_BRING_WINDOW_TO_TOP, &MainApplication::onBringWindowToTop},
        {IPC_SHOW, &MainApplication::onShow},
        {IPC_CLOSE, &MainApplication::onClose},
    };
    // An unknown word, or one in other letter case, yields nullptr, which sltReceiveMessage skips.
    return handlers.value(command, nullptr);
}

void MainApplication::onStart(const QString& payload)
{
    SentrelLogger::instance().logEvent(QStringLiteral("started"), QString());
    m_state = Started;
    // The START payload becomes the session link. Its token comes later with CONNECT, which must
    // arrive within CONNECT_WAIT or the viewer closes.
    m_link = SessionLink(payload);
    startWaitTimer(CONNECT_WAIT, &MainApplication::sltWaitingConnectExpired);
}

void MainApplication::onConnect(const QString& payload)
{
    if (payload.isEmpty())
        qWarning() << "Empty token is not valid";
    // The token is stored both in the field and as the link's loxi_token parameter. An empty token
    // or an invalid link is only warned about; the link still goes to the window.
    m_link.loxiToken = payload;
    m_link.setParam(QStringLiteral("loxi_token"), payload);
    if (!m_link.valid)
        qWarning() << "Received link is not valid";
    stopWaitTimer();
    m_window->setSessionLink(m_link);
    m_window->slotShowConnecting(IPC_CONNECT);
    m_window->show();
}

void MainApplication::onReconnect(const QString&)
{
    stopWaitTimer();
    // When the window starts no new connection, nothing else changes: no page switch and no
    // connecting state.
    if (!m_window->startConnection())
        return;
    if (ViewerStateController* controller = page())
        controller->showConnecting();
    m_window->slotShowConnecting(IPC_RECONNECT);
}

void MainApplication::onApprovalWait(const QString& payload)
{
    if (ViewerStateController* controller = page())
        controller->showWaitingForApproval();
    m_window->slotShowConnecting(IPC_APPROVAL_WAIT);
    m_window->show();
    // Replaces any earlier timer. If approval has not come when it runs out, the page shows the
    // timeout rejection.
    startWaitTimer(approvalWait(payload), &MainApplication::sltWaitingApprovalExpired);
}

void MainApplication::onApprovalDeny(const QString&)
{
    reject(&ViewerStateController::showRejected, IPC_APPROVAL_DENY);
}

void MainApplication::onApprovalDenyByTimeout(const QString&)
{
    reject(&ViewerStateController::showRejectedByTimeout, IPC_APPROVAL_DENY_BY_TIMEOUT);
}

void MainApplication::reject(void (ViewerStateController::*showPage)(), const QString& word)
{
    // Shared by both denials: stop waiting, show the matching page when a window exists, report
    // the disconnect to the window with the command word, and mark the session Finished.
    stopWaitTimer();
    if (ViewerStateController* controller = page())
        (controller->*showPage)();
    m_window->slotShowDisconnected(word);
    m_state = Finished;
}

void MainApplication::onDeviceInfo(const QString& payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
    // Anything but a JSON object is ignored.
    if (!document.isObject())
        return;
    const QJsonObject info = document.object();
    const QString deviceName = info.value(KEY_DEVICE_NAME).toString();
    // A missing or fractional id reaches the audit log as -1, and a missing name as an empty
    // string.
    const qint64 deviceId = wholeNumber(info.value(KEY_DEVICE_ID));
    m_window->slotRemoteHostNameChanged(deviceName);
    SentrelLogger::instance().setFieldValues({{QStringLiteral("device_name"), deviceName}});
    AuditLogger::instance().setFieldValues({{KEY_DEVICE_NAME, deviceName}, {KEY_DEVICE_ID, deviceId}});
}

void MainApplication::onBringWindowToTop(const QString& payload)
{
    bool ok = false;
    const qulonglong id = payload.toULongLong(&ok);
    qDebug() << "BringWindowToTop:" << id;
    // The payload is a native window id as an unsigned decimal. Text that does not parse, and an
    // id raiseWindowById refuses, are only logged.
    if (!ok || !platform::raiseWindowById(WId(id)))
        qWarning().noquote() << "No window to bring to the top:" << payload;
}

void MainApplication::onShow(const QString&)
{
    m_window->setWindowState(Qt::WindowMinimized);
    m_window->setWindowState(Qt::WindowActive);
}

void MainApplication::onClose(const QString&)
{
    m_state = Finished;
    Q_EMIT closeViewer();
}

void MainApplication::sltSendConnectionStatus(RspViewer::ConnectionStatus connectionState)
{
    if (!m_ipcClient)
        return;
    QJsonObject status;
    // Only Disconnected carries the window's error code and frame count. A value outside the three
    // statuses sends nothing.
    switch (connectionState) {
    case RspViewer::Connecting:
        status.insert(KEY_STATUS_CODE, STATUS_CONNECTING);
        break;
    case RspViewer::Connected:
        status.insert(KEY_STATUS_CODE, STATUS_CONNECTED);
        break;
    case RspViewer::Disconnected:
        status.insert(KEY_STATUS_CODE, STATUS_DISCONNECTED);
        status.insert(KEY_ERROR_CODE, m_window->errorCode);
        status.insert(KEY_FRAMES_RECEIVED, m_window->framesReceived);
        break;
    default:
        return;
    }
    send(IPC_STATUS, QString::fromUtf8(QJsonDocument(status).toJson()));
}

void MainApplication::sltSendShowAboutDialogReq()
{
    send(IPC_SHOW_ABOUT_DIALOG, QString());
}

void MainApplication::sltWaitingApprovalCancel()
{
    Q_EMIT closeViewer();
}

void MainApplication::sltWaitingApprovalExpired()
{
    if (ViewerStateController* controller = page())
        controller->showRejectedByTimeout();
    m_state = Finished;
}

void MainApplication::sltWaitingConnectExpired()
{
    Q_EMIT closeViewer();
}

void MainApplication::startWaitTimer(std::chrono::seconds length, WaitSlot slot)
{
    // A null slot leaves any running timer untouched.
    if (!slot)
        return;
    // The new timer is made before the old one is deleted. Deleting a QTimer stops it and cuts its
    // timeout, so a replaced or stopped wait never fires.
    auto* timer = new QTimer(this);
    delete m_waitTimer;
    m_waitTimer = timer;
    timer->setInterval(length);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, slot);
    timer->start();
}

void MainApplication::stopWaitTimer()
{
    // Deleting a null pointer does nothing, so stopping with no wait running is harmless.
    delete m_waitTimer;
    m_waitTimer = nullptr;
}

void MainApplication::sendApprovalCancel()
{
    send(IPC_APPROVAL_CANCEL, QString());
}

void MainApplication::sendAboutToClose()
{
    send(IPC_ABOUT_TO_CLOSE, QStringLiteral("0"));
}

void MainApplication::setupTelemetry()
{
    // Called again, it first resets the three loggers and drops the previous sender.
    if (m_logSender)
        releaseTelemetry();
    m_logSender = std::make_shared<telemetry::IpcLogSender>();
    m_logSender->registerProvider(&SentrelLogger::instance(), IPC_LOG_SENTREL);
    m_logSender->registerProvider(&AuditLogger::instance(), IPC_LOG_AUDIT);
    m_logSender->registerProvider(&RmmLogger::instance(), IPC_LOG_RMM);
    connect(m_logSender.get(), &telemetry::IpcLogSender::commandDataReady, this,
            &MainApplication::sendTelemetryCommand);

    using namespace common::settings;
    SentrelLogger& sentrel = SentrelLogger::instance();
    sentrel.setSourceInfo({COMPANY_NAME, PRODUCT_NAME, VIEWER_NAME, applicationVersion(), readUserNameVariable(),
                           localHostName().toLower()});
    const QJsonObject sentrelOptions = GlobalSettings::sentrelOptionsJson();
    sentrel.applyOptions({{QStringLiteral("host"), sentrelOptions.value(QStringLiteral("host"))},
                          {QStringLiteral("token"), sentrelOptions.value(QStringLiteral("token"))},
                          {QStringLiteral("enabled"), sentrelOptions.value(QStringLiteral("enabled"))}});
    sentrel.setInitialized(true);

    AuditLogger::instance().applyOptions({{QStringLiteral("enabled"), true}});

    RmmLogger& rmm = RmmLogger::instance();
    rmm.setInitialized(true);
    rmm.applyOptions({{QStringLiteral("enabled"), true}});
}

void MainApplication::sendTelemetryCommand(const QString& cmdName, const QByteArray& data)
{
    if (!m_ipcClient) {
        qWarning() << "Tcp client is udefined!";
        return;
    }
    // Through the client, never its socket: the socket goes when the connection closes.
    if (!m_ipcClient->sendMessage(cmdName + QLatin1Char(':') + QString::fromUtf8(data)))
        qWarning() << "Error of data sending!";
}

ViewerStateController* MainApplication::page() const
{
    // Null while no window exists; every caller checks before use.
    return m_window ? m_window->stateController() : nullptr;
}

void MainApplication::send(const QString& command, const QString& payload)
{
    // Without a client the message is dropped silently.
    if (m_ipcClient)
        m_ipcClient->sendMessage(IpcMessage(command, payload).toString());
}

void MainApplication::onAboutToQuit()
{
    // Events logged by the last steps before the loop ended still wait in the queue.
    if (m_logSender)
        QCoreApplication::sendPostedEvents(m_logSender.get(), QEvent::MetaCall);
    // Waits up to EXIT_FLUSH_TIMEOUT for queued bytes to be written; a missing client counts as
    // not sent.
    if (!m_ipcClient || !m_ipcClient->waitForBytesWritten(EXIT_FLUSH_TIMEOUT))
        qWarning() << "log data was not sent!";
    releaseTelemetry();
    // Cuts this object's own connections and the client's connections to it before closing, so the
    // close cannot reach sltIpcDisconnected and emit closeViewer again.
    disconnect();
    if (m_ipcClient) {
        m_ipcClient->disconnect(this);
        m_ipcClient->closeConnection();
    }
}

void MainApplication::releaseTelemetry()
{
    // Each logger is reset and then unregistered, and the sender is dropped last. With no sender,
    // only the resets happen.
    SentrelLogger::instance().reset();
    AuditLogger::instance().reset();
    RmmLogger::instance().reset();
    if (m_logSender) {
        m_logSender->unregisterProvider(&SentrelLogger::instance());
        m_logSender->unregisterProvider(&AuditLogger::instance());
        m_logSender->unregisterProvider(&RmmLogger::instance());
    }
    m_logSender.reset();
}
