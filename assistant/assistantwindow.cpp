/*
 * Wires the controller together: the device list models, the takeover messenger, the XMPP client
 * manager and the console's QML engine, which reaches C++ through the script bridge and context
 * properties. start runs the bridge, the QML load and the tray icon in that order. The console
 * needs the bridge as a context property, and the tray icon is parented on the first root object.
 * Console requests arrive as bridge signals and are dispatched by name. Portal change notices
 * arrive as XMPP messages and are forwarded to script functions of the communication service item.
 * Presence reports become device statuses, and the readiness object learns when the list and the
 * observers are both in.
 */
#include "assistant/assistantwindow.h"

#include "assistant/aboutdialog.h"
#include "assistant/authdata.h"
#include "assistant/consolenetworkfactory.h"
#include "assistant/events/portalevent.h"
#include "assistant/js.h"
#include "assistant/models/currentstatus.h"
#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/filterproxymodel.h"
#include "assistant/models/updateinfocollector.h"
#include "assistant/observation/xmppobservation.h"
#include "assistant/takeover/deviceaddress.h"
#include "assistant/takeover/takeovermessenger.h"
#include "assistant/takeover/takeoverreadiness.h"
#include "common/constants/productconstants.h"
#include "common/link/maskedlink.h"
#include "common/settings/encryptedsettings.h"
#include "common/settings/globalsettings.h"
#include "common/settings/settingscipher.h"
#include "common/settings/settingsstore.h"
#include "common/telemetry/sentrellogger.h"
#include "xmpp/client/loxixmppclientpointinfo.h"

#include <QAction>
#include <QDebug>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUuid>
#include <QXmppUtils.h>

using namespace std::chrono_literals;

namespace {

// How long the tray balloon of showStillRunningMessage stays: ten seconds.
constexpr auto kBalloonTime = 10000ms;

// Object names of console QML items; findConsoleItem searches for them recursively under the first
// root object.
const QString COMMUNICATION_SERVICE_NAME = QStringLiteral("QtCommunicationServiceObj");
const QString NOTIFICATION_SERVICE_NAME = QStringLiteral("NotificationServiceObj");

// The key of the HMAC the console asks for.
const QByteArray CONSOLE_HMAC_KEY = QByteArrayLiteral("quiet harbor ox");
// Set at the first start of a fresh installation, reported and removed by the first login.
const QString ACTIVATING_KEY = QStringLiteral("activating");

// Portal ids as decimal strings, in the same order, for console functions that take texts; for
// example {3, 17} gives {"3", "17"}.
QStringList decimalTexts(const QList<int>& ids)
{
    QStringList texts;
    texts.reserve(ids.size());
    for (const int id : ids)
        texts.append(QString::number(id));
    return texts;
}

// True only once per marker: the removal makes every later call false until the marker is set
// again.
bool takeActivatingMarker()
{
    const auto plain = common::settings::createUserSettings();
    if (!plain->contains(ACTIVATING_KEY))
        return false;
    plain->remove(ACTIVATING_KEY);
    return true;
}

} // namespace

// Models, readiness and engine are children of this object. The filter model wraps m_devicesModel,
// which the member order builds first.
AssistantWindow::AssistantWindow(EncryptedSettings* settings, bool newViewerSupported)
    : m_settings(settings), m_newViewerSupported(newViewerSupported),
      m_devicesModel(new DevicesListModel(this)), m_filterModel(new FilterProxyModel(m_devicesModel, this)),
      m_readiness(new TakeoverReadiness(this)), m_engine(new QQmlApplicationEngine(this)),
      m_consoleUrl(defaultConsoleUrl())
{
    connect(m_devicesModel, &DevicesListModel::sigClosingSession, this, &AssistantWindow::closingSession);
    connect(m_devicesModel, &DevicesListModel::sigDataUpdated, this, &AssistantWindow::onDevicesListDataUpdated);
    connect(this, &AssistantWindow::activeCompanyChaged, this, &AssistantWindow::onActiveCompanyChaged);
    connect(m_devicesModel, &DevicesListModel::sigDataPresent, this, &AssistantWindow::onDevicesListDataPresent);
    connect(m_readiness, &TakeoverReadiness::openFennLinkDelayed, this, &AssistantWindow::openFennLinkDelayed);
    // Set before loadQml, so the document's own network requests already go through this factory.
    m_engine->setNetworkAccessManagerFactory(&ConsoleNetworkFactory::instance());
    initMessenger();
}

void AssistantWindow::initMessenger()
{
    // Made before the messenger, which is handed the settings object itself.
    m_hostSettings = common::settings::createUserSettings();
    TakeoverMessenger::Context context;
    // Callbacks rather than values, so each call reads the device list and the login as they stand
    // at that moment.
    context.deviceJid = [this](const QString& token) { return deviceJid(token); };
    context.morvaUserName = [this] { return morvaUserName(); };
    context.timeouts = TakeoverMessenger::Timeouts::configured();
    m_messenger = new TakeoverMessenger(*m_hostSettings, std::move(context), this);

    // The messenger only emits, and the client manager sends; answers come back through the
    // connections made in startXmppObserving.
    connect(m_messenger, &TakeoverMessenger::sendCheckPoint, &m_clientManager, &XmppClientManager::checkPoint);
    connect(m_messenger, &TakeoverMessenger::sendLoxiCommand, &m_clientManager,
            &XmppClientManager::sendLoxiCommand);
    connect(m_messenger, &TakeoverMessenger::sendLoxiCommandResponse, &m_clientManager,
            &XmppClientManager::sendLoxiCommandResponse);
    connect(m_messenger, &TakeoverMessenger::sentrelWarning, this,
            [](const QJsonObject& event) { telemetry::sentrel::SentrelLogger::instance().logWarning(event); });
    // The messenger's verdicts are re-emitted unchanged as this object's own signals.
    connect(m_messenger, &TakeoverMessenger::checkConnectionResult, this, &AssistantWindow::checkConnectionResult);
    connect(m_messenger, &TakeoverMessenger::startLoxiResult, this, &AssistantWindow::startLoxiResult);
    connect(m_messenger, &TakeoverMessenger::sigLoxiStatus, this, &AssistantWindow::sigLoxiStatus);
}

AssistantWindow::~AssistantWindow()
{
    // Nothing here deletes the settings; the pointer is cleared so that nothing reached during
    // teardown uses it.
    m_settings = nullptr;
    // The console goes before the models it shows, and takes the tray icon with it.
    delete m_engine;
    m_engine = nullptr;
    m_trayIcon = nullptr;
}

QUrl AssistantWindow::defaultConsoleUrl()
{
    static const QUrl url = [] {
        // An unset or empty variable gives the built-in resource document.
        const QString replacement = qEnvironmentVariable("KESTRANE_CONSOLE_URL");
        if (replacement.isEmpty())
            return QUrl(QStringLiteral("qrc:/main.qml"));
        qInfo().noquote() << "Console document replaced for a test:" << replacement;
        return QUrl(replacement);
    }();
    return url;
}

bool AssistantWindow::start()
{
    initTransport();
    const bool loaded = loadQml();
    // Runs even when loading failed; without a root object it makes no icon.
    createTrayIcon();

    // A new id for every run, 32 hex digits without braces or dashes, set as a telemetry field
    // before the start event is logged.
    const QString instanceId = QUuid::createUuid().toString(QUuid::Id128);
    auto& sentrel = telemetry::sentrel::SentrelLogger::instance();
    sentrel.setFieldValues({{QStringLiteral("instance_id"), instanceId}});
    sentrel.logEvent(CONTROLLER_NAME + QStringLiteral(" started"), QString());

    // onFullLoaded is called only when the document produced a root object, and only if the
    // service item exists.
    if (loaded) {
        if (QQuickItem* service = communicationService())
            QMetaObject::invokeMethod(service, "onFullLoaded");
    }
    return loaded;
}

void AssistantWindow::initTransport()
{
    // A child of this object that holds the encrypted settings; it must exist before loadQml
    // exposes it as Transport.
    m_bridge = new transport::Js(m_settings, this);
    connect(m_bridge, &transport::Js::onJsOpen, this, &AssistantWindow::onJsOpen);
    connect(m_bridge, &transport::Js::onJsEvent, this, &AssistantWindow::onJsEvent);
    connect(m_bridge, &transport::Js::onJsCalcHmac, this, &AssistantWindow::onJsCalcHmac);
    connect(m_bridge, &transport::Js::onJsLog, this, &AssistantWindow::onJsLog);
    // HMAC results go back to the console through this signal and the bridge's notifier.
    connect(this, &AssistantWindow::notifyJs, m_bridge, &transport::Js::jsNotifier);
}

bool AssistantWindow::loadQml()
{
    // Set before load, so bindings see the values when the document's objects are created.
    // TakeOverVncOnly is the inverse of newViewerSupported.
    if (QQmlContext* context = m_engine->rootContext()) {
        context->setContextProperty(QStringLiteral("Transport"), m_bridge);
        context->setContextProperty(QStringLiteral("DeviceListModel"), m_filterModel);
        context->setContextProperty(QStringLiteral("DebugMode"), QVariant(false));
        context->setContextProperty(QStringLiteral("QmlLogEnabled"), QVariant(true));
        context->setContextProperty(QStringLiteral("TakeOverVncOnly"), QVariant(!m_newViewerSupported));
        context->setContextProperty(QStringLiteral("QelVersion"), QVariant(PRODUCT_VERSION));
        // Environments are handed over as compact JSON text in a string property, not as an
        // object.
        const QJsonDocument environments(common::settings::GlobalSettings::environmentsJson());
        context->setContextProperty(QStringLiteral("Environments"),
                                    QVariant(environments.toJson(QJsonDocument::Compact)));
    }
    m_engine->load(m_consoleUrl);
    // Success means at least one root object was created; a document that fails to load gives
    // none.
    return !m_engine->rootObjects().isEmpty();
}

void AssistantWindow::createTrayIcon()
{
    // The actions are children of this object; the menu that lists them has no parent and is owned
    // by m_trayMenu.
    auto* showAction = new QAction(ACTION_SHOW, this);
    auto* exitAction = new QAction(ACTION_EXIT, this);
    auto* aboutAction = new QAction(ACTION_ABOUT, this);
    // Without a root object m_trayIcon stays null, and showStillRunningMessage then does nothing.
    QObject* root = firstRootObject();
    if (!root)
        return;

    connect(showAction, &QAction::triggered, m_bridge, &transport::Js::showWindow);
    connect(exitAction, &QAction::triggered, m_bridge, &transport::Js::exitApp);
    connect(aboutAction, &QAction::triggered, this, &AssistantWindow::onClickToAboutTrayAction);

    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->addAction(showAction);
    m_trayMenu->addAction(aboutAction);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(exitAction);

    // Parented on the console's root object, so deleting the engine deletes the icon too.
    m_trayIcon = new QSystemTrayIcon(root);
    m_trayIcon->setContextMenu(m_trayMenu.get());
    m_trayIcon->setIcon(QIcon(QStringLiteral(":/qel.ico")));
    // The bridge is the context object, so the connection ends with the bridge. Only a
    // double-click raises the console; a single click or the context menu does not.
    connect(m_trayIcon, &QSystemTrayIcon::activated, m_bridge,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    Q_EMIT m_bridge->iconActivated();
            });
    m_trayIcon->show();
}

QObject* AssistantWindow::firstRootObject() const
{
    const QList<QObject*> roots = m_engine->rootObjects();
    // Later root objects are ignored.
    return roots.isEmpty() ? nullptr : roots.first();
}

QQuickItem* AssistantWindow::findConsoleItem(const QString& objectName) const
{
    QObject* root = firstRootObject();
    return root ? root->findChild<QQuickItem*>(objectName, Qt::FindChildrenRecursively) : nullptr;
}

QQuickItem* AssistantWindow::communicationService() const
{
    return findConsoleItem(COMMUNICATION_SERVICE_NAME);
}

QQuickWindow* AssistantWindow::consoleWindow() const
{
    QQuickItem* service = communicationService();
    return service ? service->window() : nullptr;
}

QString AssistantWindow::pendingLink() const
{
    return m_readiness->pendingLink();
}

void AssistantWindow::setPendingLink(const QString& link)
{
    m_readiness->setPendingLink(link);
}

bool AssistantWindow::isReady() const
{
    return m_readiness->isReady();
}

bool AssistantWindow::deviceCurrentStatus(const QString& token, int& status) const
{
    const DeviceInfo device = m_devicesModel->device(token);
    // An unknown token gives the list's empty record, whose token differs, so equal tokens prove
    // the device is listed. The empty token is refused on its own.
    if (token.isEmpty() || device.mdmToken != token)
        return false;
    status = device.currentStatus;
    return true;
}

XmppClientManager::CompanyPoint AssistantWindow::currentCompanyPoint() const
{
    const AuthData auth(m_settings ? m_settings->authData() : QByteArray());
    // The key is empty while logged out, even if stored auth data remains; without settings the
    // auth data is empty as well.
    return {m_loggedIn ? auth.companySubDomain() : QString(), common::settings::GlobalSettings::morvaDomain()};
}

DeviceInfo AssistantWindow::deviceInfo(const QString& token) const
{
    return m_devicesModel->device(token);
}

QString AssistantWindow::deviceJid(const QString& token) const
{
    const DeviceInfo device = deviceInfo(token);
    const XmppClientManager::CompanyPoint company = currentCompanyPoint();
    return takeover::deviceJid(device.loginOnXmpp, token, device.osType, company.key, company.domain);
}

QString AssistantWindow::morvaUserName() const
{
    const AuthData auth(m_settings ? m_settings->authData() : QByteArray());
    return takeover::morvaUserName(auth.displayName(), common::settings::localHostName(),
                                   common::settings::readUserNameVariable());
}

void AssistantWindow::checkDeviceConnection(const QString& token)
{
    m_messenger->checkDeviceConnection(token);
}

void AssistantWindow::sendStartRemoteSession(const QString& token, const SessionLink& link,
                                             const QString& sessionKey)
{
    m_messenger->sendStartRemoteSession(token, link, sessionKey);
}

void AssistantWindow::sendApprovalCancel(const QString& token, const QString& sessionKey)
{
    m_messenger->sendApprovalCancel(token, sessionKey);
}

void AssistantWindow::startXmppObserving()
{
    const XmppClientManager::CompanyPoint company = currentCompanyPoint();
    // Every listed device, by token and bare address (the resource stripped), none marked as
    // removed.
    auto devices = XmppClientManager::ClientsListPtr::create();
    m_devicesModel->forEachDevice([&devices](const DeviceInfo& device) {
        devices->append({device.mdmToken, QXmppUtils::jidToBareJid(device.loginOnXmpp), false});
    });
    const LoxiXmppClientPointInfo connectInfo =
        observation::connectionTemplate(company.domain, observation::resourceId(*m_hostSettings));
    const auto companies = XmppClientManager::SubdomainsListPtr::create(observation::companyPoints(company.key));

    // Observation starts again with every loaded list: each connection is made once.
    const auto unique = Qt::UniqueConnection;
    connect(&m_clientManager, &XmppClientManager::xmppConnectionStates, this,
            &AssistantWindow::onXmppConnectionStates, unique);
    connect(&m_clientManager, &XmppClientManager::sigLoxiCommand, m_messenger, &TakeoverMessenger::onLoxiCommand,
            unique);
    connect(&m_clientManager, &XmppClientManager::sigLoxiCommandResponse, m_messenger,
            &TakeoverMessenger::onLoxiCommandResponse, unique);
    connect(&m_clientManager, &XmppClientManager::checkPointResult, m_messenger,
            &TakeoverMessenger::onCheckPointResult, unique);
    connect(&m_clientManager, &XmppClientManager::devicePresencesInfoChanged, this,
            &AssistantWindow::onDevicePresencesInfoChanged, unique);
    connect(&m_clientManager, &XmppClientManager::sigLoxiMessage, this, &AssistantWindow::onLoxiMessage, unique);

    const AuthData auth(m_settings ? m_settings->authData() : QByteArray());
    // Set before observation starts.
    m_clientManager.setMorvaUser(auth.displayName());
    m_clientManager.doObservering(devices, companies, connectInfo, company);
}

void AssistantWindow::onDevicesListDataPresent()
{
    // Observation starts first, so the presences read next come from clients set up for this list.
    startXmppObserving();
    // What the company clients already know of the listed devices.
    applyPresences(*m_clientManager.getPresencesInfo());
    m_filterModel->sort();
    // Readiness needs both this and xmppResultsIn before a kept link can go.
    m_readiness->deviceListLoaded();
}

void AssistantWindow::onXmppConnectionStates(const QList<LoxiXmppClientBase::ConnectionState>& lst)
{
    qInfo() << "All xmpp observers have connection results";
    for (const LoxiXmppClientBase::ConnectionState& state : lst)
        qInfo().noquote().nospace() << "Observer:" << state.point.company << '@' << state.point.domain
                                    << " state: " << state.state << " error: " << state.error;
    // The second of the two conditions that isReady reports.
    m_readiness->xmppResultsIn();
    // The collector logs its warm-up itself.
    m_devicesModel->collector()->startWarmUp();
}

void AssistantWindow::raiseWindow()
{
    QQuickWindow* window = consoleWindow();
    if (!window || !m_bridge)
        return;
    // Stay-on-top is set for the show and cleared right after it: the window comes in front of
    // others without staying there.
    window->setFlags(window->flags() | Qt::WindowStaysOnTopHint);
    Q_EMIT m_bridge->showWindow();
    window->setFlags(window->flags() & ~Qt::WindowStaysOnTopHint);
}

void AssistantWindow::invokeConsole(const QJsonObject& json, const char* functionName)
{
    if (QQuickItem* service = communicationService())
        QMetaObject::invokeMethod(service, functionName, Qt::AutoConnection, Q_ARG(QVariant, QVariant(json)));
}

void AssistantWindow::invokeConsole(const QStringList& list, const QString& key, const char* functionName)
{
    // For example, the list ("a", "b") under the key tokens becomes {"tokens": ["a", "b"]}.
    invokeConsole(QJsonObject{{key, QJsonArray::fromStringList(list)}}, functionName);
}

void AssistantWindow::onClickToAboutTrayAction()
{
    // Made on first use and kept for this object's life; each later request refreshes and shows
    // the same dialog.
    if (!m_aboutDialog)
        m_aboutDialog = std::make_unique<AboutDialog>();
    m_aboutDialog->show();
}

void AssistantWindow::onNewVersion(const QString& installedVersion, const QString& newVersion,
                                   const QString& ulr, int magorityLevel)
{
    qDebug() << "onNewVersion";
    // The four values reach the console's onNewVersion in this order, each wrapped in a QVariant.
    if (QQuickItem* service = communicationService())
        QMetaObject::invokeMethod(service, "onNewVersion", Qt::AutoConnection, 
                                  Q_ARG(QVariant, QVariant(installedVersion)), Q_ARG(QVariant, QVariant(newVersion)),
                                  Q_ARG(QVariant, QVariant(ulr)), Q_ARG(QVariant, QVariant(magorityLevel)));
}

void AssistantWindow::showMessageError(const QString& text)
{
    if (QQuickItem* notifications = findConsoleItem(NOTIFICATION_SERVICE_NAME))
        QMetaObject::invokeMethod(notifications, "showMessageError", Qt::AutoConnection,
                                  Q_ARG(QVariant, QVariant(text)));
}

void AssistantWindow::runTakeover(const QString& deviceToken, int takeoverType)
{
    qDebug() << "runTakeover";
    // -1 becomes an empty string, which leaves the choice to the console; any other type is sent
    // as its decimal text, so 2 gives "2".
    const QString type = takeoverType == -1 ? QString() : QString::number(takeoverType);
    // Captures copies of the token and type. The service item is looked up only when the zero
    // timer fires.
    QTimer::singleShot(0, this, [this, deviceToken, type] {
        if (QQuickItem* service = communicationService())
            QMetaObject::invokeMethod(service, "runTakeover", Qt::AutoConnection,
                                      Q_ARG(QVariant, QVariant(deviceToken)), Q_ARG(QVariant, QVariant(type)));
    });
}

void AssistantWindow::showStillRunningMessage()
{
    // With no tray icon no balloon is shown.
    if (!m_trayIcon)
        return;
    qDebug() << "Tray balloon: still running";
    // The chrono constant becomes the int milliseconds the Qt call takes: 10000.
    m_trayIcon->showMessage(tr("Application is still running"), QString(), QSystemTrayIcon::NoIcon,
                            int(std::chrono::milliseconds(kBalloonTime).count()));
}

void AssistantWindow::onJsOpen(const QString& cmd, const QString& value, const QString& token)
{
    // Case is ignored, so openqel and OpenQEL name the same command; unknown commands are ignored.
    const auto is = [&cmd](const char* name) { return cmd.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("openQEL") || is("openFENN"))
        openLink(value, token);
    else if (is("showViewerWindow"))
        Q_EMIT sigShowViewerWindow(value);
    else if (is("showAboutDialog"))
        onClickToAboutTrayAction();
}

void AssistantWindow::openLink(const QString& url, const QString& token)
{
    // An empty link is dropped before any telemetry or signal.
    if (url.isEmpty())
        return;
    // The link's query carries the session's credentials (TURN among them): not for telemetry.
    telemetry::sentrel::SentrelLogger::instance().logInfo({{QStringLiteral("name"), QStringLiteral("opening link")},
                                                           {QStringLiteral("message"), maskedLink(url)},
                                                           {QStringLiteral("mdm_token"), token}});
    Q_EMIT openFennLink(url, token);
}

void AssistantWindow::onJsEvent(const QString& event, const QString& value)
{
    const auto is = [&event](const char* name) {
        return event.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    // A failed environment import is only logged, and the login still goes on. The session is
    // recorded and the environment imported before m_loggedIn turns true, so activeCompanyChaged
    // then compares against the new company.
    if (is("UserLoggedIn")) {
        if (!common::settings::GlobalSettings::importEnvironment(QJsonDocument::fromJson(value.toUtf8()).object()))
            qDebug() << "Environment settings were not imported";
        onUserSession(true);
        m_loggedIn = true;
        Q_EMIT activeCompanyChaged();
        m_devicesModel->collector()->startWarmUp();
    } else if (is("UserLoggedOut")) {
        // The session is closed while m_loggedIn still tells whether a login was active; setting
        // it false first would change what logout is told.
        onUserSession(false);
        m_readiness->reset();
        m_loggedIn = false;
        m_devicesModel->clear();
        Q_EMIT closeViewer();
        // With m_loggedIn false, onActiveCompanyChaged always stops observation.
        Q_EMIT activeCompanyChaged();
        m_devicesModel->collector()->stop();
    } else if (is("ShowAboutDialog")) {
        onClickToAboutTrayAction();
    }
}

void AssistantWindow::onUserSession(bool loggedIn)
{
    if (loggedIn) {
        if (!m_settings)
            return;
        // Without settings no login is recorded, and the activation marker stays for a later
        // login.
        m_session.login(AuthData(m_settings->authData()), takeActivatingMarker());
    } else {
        m_session.logout(m_loggedIn, m_settings != nullptr);
    }
}

void AssistantWindow::onJsCalcHmac(const QString& resultId, const QString& message)
{
    // HMAC-SHA256 of the UTF-8 message with the fixed console key, as lowercase hex: 64 characters
    // for the 32-byte digest.
    const QString hex = QString::fromLatin1(hmacSha256(message.toUtf8(), CONSOLE_HMAC_KEY).toHex());
    qDebug() << "CalcHmac resultId:" << resultId << "result:" << hex;
    // Sent back under the caller's resultId, so the console can match the result to its request.
    Q_EMIT notifyJs(resultId, hex);
}

void AssistantWindow::onJsLog(int severity, const QString& msgJson)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(msgJson.toUtf8(), &error);
    // Text that is not JSON, or JSON that is not an object, is only logged locally and never
    // reaches telemetry.
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "error json parse Qml jsLog argument:" << msgJson;
        return;
    }
    if (!document.isObject()) {
        qWarning() << "expected json object as Qml jsLog argument:" << msgJson;
        return;
    }
    QJsonObject event = document.object();
    // Replaces any severity field the console put in the object.
    event.insert(QStringLiteral("severity"), severity);
    telemetry::sentrel::SentrelLogger::instance().log(event);
}

void AssistantWindow::onChangeDevicesEvent(const QStringList& tokens)
{
    qDebug() << "onDevicesChangedEvent";
    invokeConsole(tokens, QStringLiteral("tokens"), "updateDevicesInfoByTokens");
}

void AssistantWindow::onChangeGroupsEvent(const QList<int>& ids)
{
    qDebug() << "onGroupsChangedEvent";
    invokeConsole(decimalTexts(ids), QStringLiteral("ids"), "updateGroupsInfoByIds");
}

void AssistantWindow::onChangeUsersEvent(const QJsonArray& usersData)
{
    qDebug() << "onChangeUsersEvent";
    invokeConsole(QJsonObject{{QStringLiteral("users"), usersData}}, "updateUsersInfoByUsers");
}

void AssistantWindow::onChangeGroupLinksEvent(const QList<int>& ids)
{
    qDebug() << "onChangeGroupLinksEvent";
    invokeConsole(decimalTexts(ids), QStringLiteral("ids"), "updateGroupLinksInfoByIds");
}

void AssistantWindow::onChangeJidsEvent(const QList<QJsonObject>& objects)
{
    const auto devices = XmppClientManager::ClientsListPtr::create();
    for (const QJsonObject& object : objects) {
        // Entries without both keys, with an empty token, or for a device not in the list are
        // skipped. The rest update the stored address and are watched by their bare address.
        if (!object.contains(QLatin1String("token")) || !object.contains(QLatin1String("jid")))
            continue;
        const QString token = object.value(QLatin1String("token")).toString();
        const QString jid = object.value(QLatin1String("jid")).toString();
        if (m_devicesModel->device(token).mdmToken != token || token.isEmpty())
            continue;
        m_devicesModel->setXmppAddress(token, jid);
        devices->append({token, QXmppUtils::jidToBareJid(jid), false});
    }
    // Called even when no entry is left, with an empty list.
    m_clientManager.changeObservingList(devices);
}

void AssistantWindow::onReviewDevices()
{
    QStringList tokens;
    m_devicesModel->forEachDevice([&tokens](const DeviceInfo& device) { tokens.append(device.mdmToken); });
    int changed = 0;
    auto* random = QRandomGenerator::global();
    for (const QString& token : qAsConst(tokens)) {
        // Each device has a 40-in-100 chance of a new draw: bounded(100) below 40.
        if (random->bounded(100) >= 40)
            continue;
        // The draw lies in [0, StatusError), so StatusError itself never comes up. A draw equal to
        // the current status changes nothing.
        const int status = int(random->bounded(StatusError));
        if (status == m_devicesModel->device(token).currentStatus)
            continue;
        m_devicesModel->updateCurrentStatus(token, status, false);
        ++changed;
    }
    // The console is told once, and only when at least one status really changed.
    if (changed > 0)
        Q_EMIT m_filterModel->modelChanged();
}

void AssistantWindow::onDeviceCurrentStatusChanged(const QString& token, int status)
{
    int current = 0;
    // Unknown devices and unchanged statuses give no model notice.
    if (!deviceCurrentStatus(token, current) || current == status)
        return;
    m_devicesModel->updateCurrentStatus(token, status, false);
    qDebug() << "*********************  notifyModel";
    Q_EMIT m_filterModel->modelChanged();
}

void AssistantWindow::onActiveCompanyChaged()
{
    const XmppClientManager::CompanyPoint point = currentCompanyPoint();
    const XmppClientManager::CompanyPoint observed = m_clientManager.loggedInCompany();
    // Observation keeps running only while logged in and while the observed key and domain both
    // equal the current ones; any other case, logout included, stops it.
    if (m_loggedIn && observed.key == point.key && observed.domain == point.domain)
        return;
    m_clientManager.stopObservering();
}

void AssistantWindow::onDevicesListDataUpdated(const ChangedDeviceInfoListPtr& lst)
{
    const auto devices = XmppClientManager::ClientsListPtr::create();
    // A null list still goes through, as an empty set of changes.
    if (lst) {
        devices->reserve(lst->size());
        for (const ChangedDeviceInfo& change : qAsConst(*lst))
            devices->append({change.token, QXmppUtils::jidToBareJid(change.loginOnXmpp),
                             change.kind == ChangedDeviceInfo::Removed});
    }
    const auto presences = QelPresenceInfoListPtr::create();
    // The manager fills presences with what it knows of the changed devices; they are applied
    // after the call returns.
    m_clientManager.changeObservingList(devices, presences);
    applyPresences(*presences);
}

void AssistantWindow::onDevicePresencesInfoChanged(const QString& bareJid, const LoxiDevicePresencesInfo& data)
{
    Q_UNUSED(bareJid)
    applyPresence(data);
}

void AssistantWindow::applyPresences(const QList<LoxiDevicePresencesInfo>& presences)
{
    for (const LoxiDevicePresencesInfo& presence : presences)
        applyPresence(presence);
    Q_EMIT m_filterModel->modelChanged();
}

void AssistantWindow::applyPresence(const LoxiDevicePresencesInfo& presence)
{
    // Presences of addresses that are not in the list are ignored.
    const QString token = tokenOfAddress(presence);
    if (token.isEmpty())
        return;
    // Only an agent among the address's client types counts as ready; any other mix, or none, is
    // offline.
    const int status = (presence.clientTypes & LoxiXmppClientPointInfo::ClientAgent) ? StatusReady : StatusOffline;
    // The presence mark is recorded whatever happens to the status below.
    m_devicesModel->setPresenceMark(token, status);
    const int current = m_devicesModel->device(token).currentStatus;
    if (isSessionStatus(current)) {
        // A session keeps its status while the device is there, and ends in the list when it goes.
        if (status == StatusOffline)
            m_devicesModel->updateCurrentStatus(token, StatusOffline, false);
        return;
    }
    if (current == status) {
        // Back where the list stands before the batch went out: what waits is out of date.
        m_devicesModel->collector()->dropStatus(token);
        return;
    }
    m_devicesModel->updateCurrentStatus(token, status, true);
}

QString AssistantWindow::tokenOfAddress(const LoxiDevicePresencesInfo& presence) const
{
    const auto matches = [&presence](const DeviceInfo& device) {
        return !device.mdmToken.isEmpty() &&
               QXmppUtils::jidToBareJid(device.loginOnXmpp).compare(presence.bareJid, Qt::CaseInsensitive) == 0;
    };
    // The node's first part is the device token: found without a pass over the list.
    const DeviceInfo byUser = m_devicesModel->device(presence.user);
    // The fast path needs both the token match and the address match, so a user part that happens
    // to equal a token of another device is not taken.
    if (byUser.mdmToken == presence.user && matches(byUser))
        return byUser.mdmToken;
    QString token;
    // Otherwise the first listed device whose bare address matches, ignoring case, wins; later
    // matches are skipped.
    m_devicesModel->forEachDevice([&](const DeviceInfo& device) {
        if (token.isEmpty() && matches(device))
            token = device.mdmToken;
    });
    return token;
}

void AssistantWindow::onLoxiMessage(const LoxiMessage& msg)
{
    // Only server events are handled; other commands are dropped.
    if (msg.command() != portalevent::SERVER_EVENT)
        return;
    // The message's own body, as the XMPP library reads it (the loxi element's body is inside it).
    dispatchLoxiEvent(portalevent::parse(static_cast<const QXmppMessage&>(msg).body()));
}

void AssistantWindow::dispatchLoxiEvent(const QJsonObject& event)
{
    const auto value = [&event](const char* key) { return event.value(QLatin1String(key)); };
    // Each kind is checked on its own, so one notice can update groups, users, group links,
    // addresses and script events together.
    if (event.contains(QLatin1String("groups"))) {
        const QList<int> ids = portalevent::ids(value("groups"));
        // An empty id list sends nothing to the console.
        if (!ids.isEmpty())
            onChangeGroupsEvent(ids);
    }
    if (event.contains(QLatin1String("users"))) {
        const QJsonValue users = value("users");
        // A users value that is not an array is logged instead; a value that is not an object logs
        // as {}.
        if (users.isArray())
            onChangeUsersEvent(users.toArray());
        else
            qWarning().noquote() << "invalid 'users' data: " +
                                        QString::fromUtf8(
                                            QJsonDocument(users.toObject()).toJson(QJsonDocument::Compact));
    }
    if (event.contains(QLatin1String("group_links"))) {
        const QList<int> ids = portalevent::ids(value("group_links"));
        if (!ids.isEmpty())
            onChangeGroupLinksEvent(ids);
    }
    // A missing key gives an undefined value, which is not an array, so no contains check is
    // needed.
    if (value("jids").isArray())
        onChangeJidsEvent(portalevent::addressChanges(value("jids")));
    // Each script event present in the notice sends the whole notice object, not only its own key,
    // to its script function.
    for (const portalevent::ScriptEvent& kind : portalevent::SCRIPT_EVENTS) {
        if (event.contains(QLatin1String(kind.key)))
            invokeConsole(event, kind.function);
    }
}
