/*
 * Runs the controller as a single-instance application and acts as the SessionHost of its viewer
 * sessions. The constructor sets up the localhost IPC server, the status tracker and
 * ViewerSessions; init then starts telemetry and settings, builds the console window and
 * TakeoverFlow, wires their signals, opens the IPC port and starts the updater thread. A second
 * start forwards a link or a request to show the console through the message window, and this
 * instance opens the link through TakeoverFlow or raises the console. On quit, onCloseApplication
 * reports open sessions, logs the exit audit event and releases the components; the destructor
 * deletes what is left, the sessions before the updater and the window.
 */
#include "assistant/singleapplication.h"

#include "assistant/aboutdialog.h"
#include "assistant/assistantwindow.h"
#include "assistant/authdata.h"
#include "assistant/models/filterproxymodel.h"
#include "assistant/sessions/viewersessions.h"
#include "assistant/takeover/takeoverflow.h"
#include "assistant/tracker/sessionstatustracker.h"
#include "assistant/updater/cupdater.h"
#include "assistant/updater/updaterthread.h"
#include "common/constants/productconstants.h"
#include "common/ipc/ipcport.h"
#include "common/ipc/ipctcpserver.h"
#include "common/protocol/protocolversion.h"
#include "common/settings/encryptedsettings.h"
#include "common/settings/globalsettings.h"
#include "common/settings/settingsstore.h"
#include "common/singleapp/messagewidgetwin.h"
#include "common/telemetry/auditlogger.h"
#include "common/telemetry/networklogsender.h"
#include "common/telemetry/rmmlogger.h"
#include "common/telemetry/sentrellogger.h"

#include <QDebug>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QJsonObject>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

const QString AUTH_DATA_KEY = QStringLiteral("AuthData");
const QString ACTIVATING_KEY = QStringLiteral("activating");
// Copy-data message id shared by notifyRunningInstance and messageReceivedFromOtherInst for a
// forwarded link.
constexpr int LINK_MESSAGE_ID = 8;
// Test-only: the wait before the first update check, in milliseconds.
const char FIRST_UPDATE_CHECK_VARIABLE[] = "KESTRANE_FIRST_UPDATE_CHECK_MS";

UpdaterThread::Timing updaterTiming()
{
    UpdaterThread::Timing timing;
    bool ok = false;
    const int firstCheck = qEnvironmentVariableIntValue(FIRST_UPDATE_CHECK_VARIABLE, &ok);
    // An unparseable or negative value keeps the default timing; 0 makes the first check wait zero
    // milliseconds.
    if (ok && firstCheck >= 0) {
        qInfo() << FIRST_UPDATE_CHECK_VARIABLE << "set: first update check after" << firstCheck << "ms";
        timing.firstCheck = std::chrono::milliseconds(firstCheck);
    }
    return timing;
}

} // namespace

SingleApplication::SingleApplication(const QString& id, int& argc, char** argv)
    : SharedTools::QtSingleApplication(argc, argv)
{
    initMessageWindow(id);
    // Only supported viewer protocols are advertised, each mapped to its protocol version as text.
    if (m_loxiSupported)
        m_supportedViewerProtocols.insert(QStringLiteral("qel"),
                                          ProtocolVersion(loxiProtocolVersion()).toString());
    if (m_fennSupported)
        m_supportedViewerProtocols.insert(QStringLiteral("fenn"),
                                          ProtocolVersion(fennProtocolVersion()).toString());

    QCoreApplication::setOrganizationName(COMPANY_NAME);
    QCoreApplication::setApplicationName(PRODUCT_NAME);
    QCoreApplication::setApplicationVersion(PRODUCT_VERSION);
    QGuiApplication::setDesktopFileName(APP_USER_MODEL_ID);

    // Bound to localhost, so only local processes can connect; ViewerSessions still demands AUTH
    // from each.
    m_ipcServer = new remote::ipc::IpcTcpServer(this);
    m_ipcServer->address = QHostAddress(QHostAddress::LocalHost);
    m_ipcServer->port = remote::ipc::ipcPort();
    m_tracker = std::make_unique<SessionStatusTracker>();
    // Passed as the SessionHost, so the sessions call back into this object for device records,
    // the technician's name, errors and the About dialog.
    m_sessions = new ViewerSessions(m_ipcServer, *this, this);
    m_sessions->setStatusTracker(m_tracker.get());
    // The quit path runs from aboutToQuit, while the window and the loggers still exist.
    connect(this, &QCoreApplication::aboutToQuit, this, &SingleApplication::onCloseApplication);
}

SingleApplication::~SingleApplication()
{
    // The sessions call back into this object: they go first, and their
    // runners end the viewers that still run.
    delete m_takeover;
    m_takeover = nullptr;
    delete m_sessions;
    m_sessions = nullptr;
    stopUpdater();
    m_logSender.reset();
    m_window.reset();
}

bool SingleApplication::isSecondInstance() const
{
    // True when the message window runs as the client of an instance already running.
    return messageWindow() && messageWindow()->isClient();
}

void SingleApplication::notifyRunningInstance(const QString& link)
{
    // The link travels as copy-data under LINK_MESSAGE_ID, read back as UTF-8 by the running
    // instance; without a message window it is dropped.
    if (!link.isEmpty()) {
        if (messageWindow())
            messageWindow()->sendMessageCopyData(LINK_MESSAGE_ID, link);
        return;
    }
    // With no link, the running instance is only asked to show its console.
    sendMessage(SINGLE_INSTANCE_COMMANDS.at(1));
}

bool SingleApplication::init(const QString& link)
{
    // Telemetry starts first, so the loggers are ready before the rest of init can log.
    initTelemetry();
    m_settings = new EncryptedSettings(this);
    // Queued: a value set through the signal is written on a later event-loop turn.
    connect(this, &SingleApplication::sigSetSettingsValue, this, &SingleApplication::onSetSettingsValue,
            Qt::QueuedConnection);

    {
        // With no AuthData stored, the plain user settings are marked as activating.
        const auto plain = common::settings::createUserSettings();
        if (!plain->contains(AUTH_DATA_KEY))
            plain->setValue(ACTIVATING_KEY, 1);
    }
    AuthData auth(m_settings->authData());
    initialize(auth);

    m_window = std::make_unique<AssistantWindow>(m_settings, m_loxiSupported);
    // Its result is what init returns, though everything below is still built either way.
    const bool started = m_window->start();
    m_takeover = new TakeoverFlow(*m_window, *m_sessions, *m_settings,
                                  {m_supportedViewerProtocols, m_loxiSupported, TakeoverMessenger::Timeouts::configured()},
                                  this);
    connect(m_window.get(), &AssistantWindow::openFennLink, this, &SingleApplication::openFennLink);
    connect(m_window.get(), &AssistantWindow::openFennLinkDelayed, this,
            &SingleApplication::openFennLinkDelayed);
    connect(m_window.get(), &AssistantWindow::checkConnectionResult, this,
            &SingleApplication::onCheckConnectionResult);
    connect(m_window.get(), &AssistantWindow::startLoxiResult, this, &SingleApplication::onStartLoxiResult);
    connect(m_window.get(), &AssistantWindow::sigLoxiStatus, this, &SingleApplication::onLoxiStatus);
    connect(m_sessions, &ViewerSessions::sigApprovalCancel, m_window.get(), &AssistantWindow::sendApprovalCancel);
    m_window->setPendingLink(link);
    // The lambda uses the default sendClose, so a session closed from the window sends CLOSE to
    // its viewer.
    connect(m_window.get(), &AssistantWindow::closingSession, m_sessions,
            [this](const QString& token) { m_sessions->onClosingSession(token); });
    // Both receivers are called directly in connection order, so the sessions end before
    // TakeoverFlow hears of the logout.
    connect(m_window.get(), &AssistantWindow::closeViewer, m_sessions, &ViewerSessions::onCloseViewer);
    connect(m_window.get(), &AssistantWindow::closeViewer, m_takeover, &TakeoverFlow::onLoggedOut);
    connect(m_window.get(), &AssistantWindow::sigShowViewerWindow, m_sessions, &ViewerSessions::onShowViewerWindow);
    connect(m_sessions, &ViewerSessions::sigDeviceCurrentStatusChanged, m_window.get(),
            &AssistantWindow::onDeviceCurrentStatusChanged);

    // Says so in the console when another program holds the port.
    m_sessions->listen();
    // Watching the console lets a close of its window trigger the one-time still-running notice.
    if (QQuickWindow* console = m_window->consoleWindow())
        console->installEventFilter(this);

    // The updater reads its settings, and both sigVersionInfo receivers are connected, before its
    // thread starts.
    m_updaterThread = std::make_unique<UpdaterThread>(updaterTiming());
    m_updaterThread->updater()->loadSettings(m_settings);
    connect(m_updaterThread->updater(), &CUpdater::sigVersionInfo, m_window.get(), &AssistantWindow::onNewVersion);
    connect(m_updaterThread->updater(), &CUpdater::sigVersionInfo, this, &SingleApplication::onVersionInfoUpdate);
    startUpdater();
    return started;
}

void SingleApplication::startUpdater()
{
    const QString program = QCoreApplication::arguments().value(0);
    qDebug().noquote() << "current app path: " + program;
    // The updater works on the folder of the program path, argv[0].
    m_updaterThread->updater()->setProgramFolder(QFileInfo(program).absolutePath());
    m_updaterThread->start(QThread::InheritPriority);
}

void SingleApplication::stopUpdater()
{
    // Releasing the thread object is the whole stop; afterwards checkVersions finds no thread and
    // does nothing.
    m_updaterThread.reset();
}

void SingleApplication::checkVersions()
{
    qDebug() << "++++++++++++++++checkVersions+++++++++++++++++++";
    if (m_updaterThread && m_updaterThread->updater())
        m_updaterThread->notify();
}

void SingleApplication::onVersionInfoUpdate(const QString& installedVersion, const QString& newVersion,
                                            const QString& ulr, int magorityLevel)
{
    m_installedVersion = installedVersion;
    m_newVersion = newVersion;
    m_url = ulr;
    m_majorityLevel = magorityLevel;
}

void SingleApplication::initTelemetry()
{
    using common::settings::GlobalSettings;
    // All three loggers send through one NetworkLogSender, kept until stopTelemetry releases it.
    m_logSender = std::make_shared<telemetry::NetworkLogSender>();
    auto& sentrel = telemetry::sentrel::SentrelLogger::instance();
    auto& audit = telemetry::audit::AuditLogger::instance();
    auto& rmm = telemetry::rmm::RmmLogger::instance();
    m_logSender->registerProvider(&sentrel);
    m_logSender->registerProvider(&audit);
    m_logSender->registerProvider(&rmm);

    sentrel.setSourceInfo({COMPANY_NAME, QCoreApplication::applicationName(), CONTROLLER_NAME,
                           QCoreApplication::applicationVersion(), common::settings::readUserNameVariable(),
                           common::settings::localHostName()});
    sentrel.applyOptions(GlobalSettings::sentrelOptionsJson());
    sentrel.setInitialized(true);

    audit.setInitialized(true);
    audit.applyOptions({{QStringLiteral("url"), GlobalSettings::auditLogUrl()},
                        {QStringLiteral("enabled"), GlobalSettings::auditEnabled()}});
    audit.setFieldValues({{QStringLiteral("componentType"), 2}});

    rmm.setInitialized(true);
    rmm.applyOptions(GlobalSettings::rmmOptionsJson());

    const common::settings::TelemetrySettings proxy = GlobalSettings::telemetrySettings();
    // The proxy settings reach the sender as global options through its signal.
    Q_EMIT m_logSender->sendGlobalOptions(
        {{QStringLiteral("proxy"), QJsonObject{{QStringLiteral("enabled"), proxy.proxyEnabled},
                                               {QStringLiteral("host"), proxy.proxyHost},
                                               {QStringLiteral("port"), int(proxy.proxyPort)},
                                               {QStringLiteral("user"), proxy.proxyUser},
                                               {QStringLiteral("password"), proxy.proxyPassword}}}});
}

void SingleApplication::stopTelemetry()
{
    // The loggers are reset before the sender stops and is released.
    telemetry::sentrel::SentrelLogger::instance().reset();
    telemetry::audit::AuditLogger::instance().reset();
    telemetry::rmm::RmmLogger::instance().reset();
    if (m_logSender)
        m_logSender->stop();
    m_logSender.reset();
}

void SingleApplication::initialize(AuthData& auth)
{
    // Unless the login is kept, both the auth data in memory and its stored copy are cleared.
    if (!auth.keepsLogin()) {
        auth.fromJson(QByteArray());
        m_settings->setValue(AUTH_DATA_KEY, QByteArray());
    }
    // Connected at once, not after the first event-loop turn: the message window
    // may already hold a second start's word or link, and the slots keep a link
    // until the controller is ready for it.
    connect(this, &QtSingleApplication::messageCopyDataReceived, this,
            &SingleApplication::messageReceivedFromOtherInst, Qt::UniqueConnection);
    connect(this, &QtSingleApplication::messageReceived, this,
            &SingleApplication::messageReceivedFromOtherInst2, Qt::UniqueConnection);
}

void SingleApplication::messageReceivedFromOtherInst(int nMessageId, const QByteArray& data)
{
    // Only the link message id is acted on; a forwarded link carries no device token.
    if (nMessageId == LINK_MESSAGE_ID)
        openFennLinkDelayed(QString::fromUtf8(data), QString());
}

void SingleApplication::messageReceivedFromOtherInst2(const QString& message)
{
    // Before init or after release there is no window, and the request is dropped.
    if (message == SINGLE_INSTANCE_COMMANDS.at(1) && m_window) {
        qDebug() << "Another start asks to show the console";
        m_window->raiseWindow();
    }
}

void SingleApplication::openFennLink(const QString& fennUrl, const QString& token)
{
    // Each of these forwarders does nothing once releaseComponents has deleted the takeover, so
    // late window signals are dropped.
    if (m_takeover)
        m_takeover->openFennLink(fennUrl, token);
}

void SingleApplication::openFennLinkDelayed(const QString& fennUrl, const QString& deviceToken)
{
    if (m_takeover)
        m_takeover->openFennLinkDelayed(fennUrl, deviceToken);
}

void SingleApplication::onCheckConnectionResult(const QString& token, LoxiCheckResult result,
                                                const QJsonObject& json)
{
    if (m_takeover)
        m_takeover->onCheckConnectionResult(token, result, json);
}

void SingleApplication::onStartLoxiResult(const StartRdpData& data)
{
    if (m_takeover)
        m_takeover->onStartLoxiResult(data);
}

void SingleApplication::onLoxiStatus(const StartRdpData& data)
{
    if (m_takeover)
        m_takeover->onLoxiStatus(data);
}

void SingleApplication::onSetSettingsValue(const QString& key, const QVariant& value)
{
    if (m_settings)
        m_settings->setValue(key, value);
}

void SingleApplication::showError(const QString& text)
{
    // Before init or after release there is no window, and the error is not shown.
    if (!m_window)
        return;
    m_window->raiseWindow();
    m_window->showMessageError(text);
}

DeviceInfo SingleApplication::deviceInfo(const QString& token) const
{
    // Without a window a default DeviceInfo is returned.
    return m_window ? m_window->deviceInfo(token) : DeviceInfo();
}

QString SingleApplication::technicianName() const
{
    // Read from the stored auth data on each call, so a later login changes the name given to new
    // sessions.
    return m_settings ? AuthData(m_settings->authData()).displayName() : QString();
}

qint64 SingleApplication::showAboutDialog()
{
    if (!m_window)
        return 0;
    m_window->onClickToAboutTrayAction();
    // 0 when no dialog exists; the viewer receives this id to bring the dialog to the top.
    return m_window->aboutDialog() ? qint64(m_window->aboutDialog()->winId()) : 0;
}

QJsonObject SingleApplication::exitAuditEvent(bool loggedIn, qint64 loginTimeMs, qint64 nowMs, bool withWindow,
                                              const QString& accountName)
{
    const auto authStatus = [](const char* text) {
        return QJsonObject{{QStringLiteral("userAuthStatus"), QString::fromLatin1(text)}};
    };
    QJsonObject event{{QStringLiteral("actionType"), 10000},
                      {QStringLiteral("oldValue"), authStatus(loggedIn ? "User Logged In" : "User Logged Out")},
                      {QStringLiteral("newValue"), authStatus("User Exit")}};
    // Without a window only the status change is logged, with no duration or account.
    if (!withWindow)
        return event;
    // Nobody logged in: no session to measure, not the time since 1970.
    const qint64 duration = loginTimeMs > 0 && nowMs > loginTimeMs ? nowMs - loginTimeMs : 0;
    // Shown in whole seconds, rounded up.
    const qint64 shown = (duration + 999) / 1000 * 1000;
    // Example: login at 1000 ms and now at 3500 ms give a duration of 2500 and a shown 3000; a
    // duration of exactly 2000 stays 2000.
    event.insert(QStringLiteral("extraInfo"), UserSession::sessionDurationInfo(duration, shown));
    // The account fields are added only when a name is known.
    if (!accountName.isEmpty()) {
        event.insert(QStringLiteral("objectType"), 0);
        event.insert(QStringLiteral("objectName"), accountName);
        event.insert(QStringLiteral("objectId"), 0);
    }
    return event;
}

void SingleApplication::onCloseApplication()
{
    // Open sessions are finished and reported first, while telemetry still runs; releaseComponents
    // stops it below.
    if (m_sessions)
        m_sessions->onCloseApplication();
    telemetry::sentrel::SentrelLogger::instance().logEvent(QStringLiteral("Kestrane finished"), QString());
    // Logged in or out is read from the auth data before releaseComponents can clear it.
    const bool loggedIn = m_settings && AuthData(m_settings->authData()).isLoggedIn();
    telemetry::audit::AuditLogger::instance().log(exitAuditEvent(loggedIn, m_window ? m_window->loginTime() : 0,
                                                                 QDateTime::currentMSecsSinceEpoch(),
                                                                 bool(m_window),
                                                                 m_window ? m_window->accountName() : QString()));
    releaseComponents();
}

void SingleApplication::releaseComponents()
{
    if (m_window) {
        if (QQuickWindow* console = m_window->consoleWindow())
            console->hide();
        if (QSystemTrayIcon* tray = m_window->trayIcon())
            tray->hide();
    }
    // A login that is not kept is erased here as well as at start.
    if (m_settings && !AuthData(m_settings->authData()).keepsLogin())
        m_settings->setValue(AUTH_DATA_KEY, QByteArray());
    stopUpdater();
    stopTelemetry();
    // The takeover goes before the window it was built on; the window is disconnected before its
    // release so none of its signals reaches this object meanwhile.
    delete m_takeover;
    m_takeover = nullptr;
    if (m_window) {
        m_window->disconnect();
        m_window.reset();
    }
}

bool SingleApplication::eventFilter(QObject* watched, QEvent* event)
{
    // The close event is passed on, not consumed, so the console still closes.
    if (event->type() == QEvent::Close && m_window && watched == m_window->consoleWindow())
        notifyStillRunning();
    return QtSingleApplication::eventFilter(watched, event);
}

void SingleApplication::notifyStillRunning()
{
    // The notice shows at most once per run.
    if (!m_stillRunningNotice)
        return;
    m_stillRunningNotice = false;
    // Deferred to the next event-loop turn with the window as context, so it is dropped if the
    // window is gone by then.
    QTimer::singleShot(0, m_window.get(), [window = m_window.get()] { window->showStillRunningMessage(); });
}
