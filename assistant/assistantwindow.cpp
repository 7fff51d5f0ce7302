#include "assistant/assistantwindow.h"

#include "assistant/aboutdialog.h"
#include "assistant/authdata.h"
#include "assistant/consolenetworkfactory.h"
#include "assistant/js.h"
#include "assistant/models/deviceslistmodel.h"
#include "assistant/models/filterproxymodel.h"
#include "common/constants/productconstants.h"
#include "common/settings/encryptedsettings.h"
#include "common/settings/globalsettings.h"
#include "common/telemetry/sentrellogger.h"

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
#include <QSystemTrayIcon>
#include <QUuid>

using namespace std::chrono_literals;

namespace {

constexpr auto kBalloonTime = 10000ms;

const QString COMMUNICATION_SERVICE_NAME = QStringLiteral("QtCommunicationServiceObj");
const QString NOTIFICATION_SERVICE_NAME = QStringLiteral("NotificationServiceObj");

} // namespace

AssistantWindow::AssistantWindow(EncryptedSettings* settings, bool newViewerSupported)
    : m_settings(settings), m_newViewerSupported(newViewerSupported),
      m_devicesModel(new DevicesListModel(this)), m_filterModel(new FilterProxyModel(m_devicesModel, this)),
      m_engine(new QQmlApplicationEngine(this)), m_consoleUrl(defaultConsoleUrl())
{
    connect(m_devicesModel, &DevicesListModel::sigClosingSession, this, &AssistantWindow::closingSession);
    m_engine->setNetworkAccessManagerFactory(&ConsoleNetworkFactory::instance());
}

AssistantWindow::~AssistantWindow()
{
    m_settings = nullptr;
    // The console goes before the models it shows, and takes the tray icon with it.
    delete m_engine;
    m_engine = nullptr;
    m_trayIcon = nullptr;
}

QUrl AssistantWindow::defaultConsoleUrl()
{
    static const QUrl url = [] {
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
    createTrayIcon();

    const QString instanceId = QUuid::createUuid().toString(QUuid::Id128);
    auto& sentrel = telemetry::sentrel::SentrelLogger::instance();
    sentrel.setFieldValues({{QStringLiteral("instance_id"), instanceId}});
    sentrel.logEvent(CONTROLLER_NAME + QStringLiteral(" started"), QString());

    if (loaded) {
        if (QQuickItem* service = communicationService())
            QMetaObject::invokeMethod(service, "onFullLoaded");
    }
    return loaded;
}

void AssistantWindow::initTransport()
{
    m_bridge = new transport::Js(m_settings, this);
    connect(this, &AssistantWindow::notifyJs, m_bridge, &transport::Js::jsNotifier);
}

bool AssistantWindow::loadQml()
{
    if (QQmlContext* context = m_engine->rootContext()) {
        context->setContextProperty(QStringLiteral("Transport"), m_bridge);
        context->setContextProperty(QStringLiteral("DeviceListModel"), m_filterModel);
        context->setContextProperty(QStringLiteral("DebugMode"), QVariant(false));
        context->setContextProperty(QStringLiteral("QmlLogEnabled"), QVariant(true));
        context->setContextProperty(QStringLiteral("TakeOverVncOnly"), QVariant(!m_newViewerSupported));
        context->setContextProperty(QStringLiteral("QelVersion"), QVariant(PRODUCT_VERSION));
        const QJsonDocument environments(common::settings::GlobalSettings::environmentsJson());
        context->setContextProperty(QStringLiteral("Environments"),
                                    QVariant(environments.toJson(QJsonDocument::Compact)));
    }
    m_engine->load(m_consoleUrl);
    return !m_engine->rootObjects().isEmpty();
}

void AssistantWindow::createTrayIcon()
{
    auto* showAction = new QAction(ACTION_SHOW, this);
    auto* exitAction = new QAction(ACTION_EXIT, this);
    auto* aboutAction = new QAction(ACTION_ABOUT, this);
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

    m_trayIcon = new QSystemTrayIcon(root);
    m_trayIcon->setContextMenu(m_trayMenu.get());
    m_trayIcon->setIcon(QIcon(QStringLiteral(":/qel.ico")));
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

bool AssistantWindow::deviceCurrentStatus(const QString& token, int& status) const
{
    const DeviceInfo device = m_devicesModel->device(token);
    if (token.isEmpty() || device.mdmToken != token)
        return false;
    status = device.currentStatus;
    return true;
}

XmppClientManager::CompanyPoint AssistantWindow::currentCompanyPoint() const
{
    const AuthData auth(m_settings ? m_settings->authData() : QByteArray());
    return {auth.isLoggedIn() ? auth.companySubDomain() : QString(),
            common::settings::GlobalSettings::morvaDomain()};
}

DeviceInfo AssistantWindow::deviceInfo(const QString& token) const
{
    return m_devicesModel->device(token);
}

void AssistantWindow::raiseWindow()
{
    QQuickWindow* window = consoleWindow();
    if (!window || !m_bridge)
        return;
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
    invokeConsole(QJsonObject{{key, QJsonArray::fromStringList(list)}}, functionName);
}

void AssistantWindow::onClickToAboutTrayAction()
{
    if (!m_aboutDialog)
        m_aboutDialog = std::make_unique<AboutDialog>();
    m_aboutDialog->show();
}

void AssistantWindow::onNewVersion(const QString& installedVersion, const QString& newVersion,
                                   const QString& ulr, int magorityLevel)
{
    qDebug() << "onNewVersion";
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

void AssistantWindow::showStillRunningMessage()
{
    if (!m_trayIcon)
        return;
    qDebug() << "Tray balloon: still running";
    m_trayIcon->showMessage(tr("Application is still running"), QString(), QSystemTrayIcon::NoIcon,
                            int(std::chrono::milliseconds(kBalloonTime).count()));
}
