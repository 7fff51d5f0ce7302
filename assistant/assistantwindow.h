#pragma once

#include "assistant/commandresponse.h"
#include "assistant/login/usersession.h"
#include "assistant/models/changeddeviceinfo.h"
#include "assistant/models/deviceinfo.h"
#include "assistant/takeover/startrdpdata.h"
#include "xmpp/observer/xmppclientmanager.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class AboutDialog;
class DevicesListModel;
class TakeoverReadiness;
class EncryptedSettings;
class FilterProxyModel;
class QAction;
class QMenu;
class QQmlApplicationEngine;
class QQuickItem;
class QQuickWindow;
class QSettings;
class QSystemTrayIcon;
class TakeoverMessenger;
struct SessionLink;

namespace transport {
class Js;
}

// The controller's main object: hosts the console's QML engine and the script
// bridge, owns the tray icon, and is what the application object calls to
// raise the console or to show it a message. Not a widget.
class AssistantWindow final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AssistantWindow)

public:
    AssistantWindow(EncryptedSettings* settings, bool newViewerSupported);
    ~AssistantWindow() override;

    // Builds the bridge, loads the console and creates the tray; true when the
    // console loaded.
    bool start();

    void raiseWindow();
    void showMessageError(const QString& text);
    // Asks the console, on the next turn of the event loop, to take the device
    // over with a fresh link; a type of -1 leaves the path to the console.
    void runTakeover(const QString& deviceToken, int takeoverType = -1);
    void showStillRunningMessage();

    // The console's service item, or null when the console has none.
    QQuickItem* communicationService() const;
    // The window that shows the console, or null.
    QQuickWindow* consoleWindow() const;
    // Calls a script function of the service item by name with {key: list} or
    // the object; nothing happens when the item or the function is missing.
    void invokeConsole(const QJsonObject& json, const char* functionName);
    void invokeConsole(const QStringList& list, const QString& key, const char* functionName);

    // The device's current status, when the list has the device; status is left alone otherwise.
    bool deviceCurrentStatus(const QString& token, int& status) const;
    // A copy of the device's record; the list's empty record (id -1) for an unknown token.
    DeviceInfo deviceInfo(const QString& token) const;

    // The company the stored login belongs to (empty key while nobody is logged
    // in) and the applied Morva portal domain.
    XmppClientManager::CompanyPoint currentCompanyPoint() const;
    XmppClientManager* clientManager() { return &m_clientManager; }

    // Starts watching the listed devices: one company client per company of the login.
    void startXmppObserving();

    // The device side of a takeover; verdicts come back as checkConnectionResult,
    // startLoxiResult and sigLoxiStatus.
    void checkDeviceConnection(const QString& token);
    void sendStartRemoteSession(const QString& token, const SessionLink& link, const QString& sessionKey);
    void sendApprovalCancel(const QString& token, const QString& sessionKey);
    // The full address of the device's desktop agent.
    QString deviceJid(const QString& token) const;
    // The technician as the device shows them.
    QString morvaUserName() const;

    // Hands a received command, with its body as a JSON object, to the handler of its kind.
    using CommandHandler = void (AssistantWindow::*)(const LoxiCommandIq& iq, const QJsonObject& body);
    void dispatchCommand(const LoxiCommandIq& iq, CommandHandler handler)
    {
        (this->*handler)(iq, iq.jsonBody());
    }
    // Hands the outcome of a sent command to its handler; an IQ that is no answer reaches none.
    using ResponseHandler = void (AssistantWindow::*)(const QString& address, const QJsonObject& body,
                                                      LoxiCommandResponseStatus status);
    void dispatchCommandResponse(const LoxiCommandIq& iq, ResponseHandler handler)
    {
        if (const std::optional<CommandResponse> response = commandResponseOf(iq))
            (this->*handler)(response->address, response->body, response->status);
    }

    QString accountName() const { return m_session.accountName(); }
    // When the technician logged in, in ms since the epoch; 0 while nobody is.
    qint64 loginTime() const { return m_session.loginTime(); }
    bool isLoggedIn() const { return m_loggedIn; }
    // For tests of the session's length.
    void setClock(UserSession::Clock clock) { m_session = UserSession(std::move(clock)); }

    // Hands a takeover link from the console on to the session logic.
    void openLink(const QString& url, const QString& token);
    // The portal's change notice: each kind it holds goes to its handler, in a fixed order.
    void dispatchLoxiEvent(const QJsonObject& event);
    // The telemetry side of a login (true) or a logout (false).
    void onUserSession(bool loggedIn);
    QString pendingLink() const;
    void setPendingLink(const QString& link);
    // The device list is loaded and every XMPP observer has reported.
    bool isReady() const;

    transport::Js* bridge() const { return m_bridge; }
    QQmlApplicationEngine* engine() const { return m_engine; }
    DevicesListModel* devicesModel() const { return m_devicesModel; }
    // The device list as the console sees it, "DeviceListModel".
    FilterProxyModel* filterModel() const { return m_filterModel; }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }

    // The document the console is loaded from: "qrc:/main.qml", unless the
    // test-only variable KESTRANE_CONSOLE_URL names another (read once).
    static QUrl defaultConsoleUrl();
    // For tests that load a document of their own; call before start.
    void setConsoleUrl(const QUrl& url) { m_consoleUrl = url; }

    // The About dialog, or null before it was first asked for.
    AboutDialog* aboutDialog() const { return m_aboutDialog.get(); }

public Q_SLOTS:
    // The device list is loaded: observation starts, and a kept link may go.
    void onDevicesListDataPresent();
    // Every company client is connected or has failed.
    void onXmppConnectionStates(const QList<LoxiXmppClientBase::ConnectionState>& lst);
    // The console's requests through the bridge; names compare ignoring case.
    void onJsOpen(const QString& cmd, const QString& value, const QString& token);
    void onJsEvent(const QString& event, const QString& value);
    void onJsCalcHmac(const QString& resultId, const QString& message);
    void onJsLog(int severity, const QString& msgJson);
    // A session's status for the device list, applied at once.
    void onDeviceCurrentStatusChanged(const QString& token, int status);
    // Gives about 40 % of the devices a random status: a way to watch the list move.
    void onReviewDevices();
    void onChangeDevicesEvent(const QStringList& tokens);
    void onChangeGroupsEvent(const QList<int>& ids);
    void onChangeUsersEvent(const QJsonArray& usersData);
    void onChangeGroupLinksEvent(const QList<int>& ids);
    // New XMPP addresses of devices: stored in the list and observed from now on.
    void onChangeJidsEvent(const QList<QJsonObject>& objects);
    void onRefresh() {}
    // Observation stops unless it already follows the company now logged in.
    void onActiveCompanyChaged();
    void onDevicePresencesInfoChanged(const QString& bareJid, const LoxiDevicePresencesInfo& data);
    void onLoxiMessage(const LoxiMessage& msg);
    // Changed devices of a partial list refresh: observed, and their presence shown.
    void onDevicesListDataUpdated(const ChangedDeviceInfoListPtr& lst);
    // Shows the About dialog, made on first use.
    void onClickToAboutTrayAction();
    // The update check's report: the console shows its new-version banner.
    void onNewVersion(const QString& installedVersion, const QString& newVersion, const QString& ulr,
                      int magorityLevel);

Q_SIGNALS:
    void doOpenFenn(const QString& fennUrl);
    void openFennLink(const QString& url, const QString& token);
    void openFennLinkDelayed(const QString& url, const QString& token);
    void closeViewer();
    void notifyJs(const QString& resultId, const QString& result);
    void sigShowViewerWindow(const QString& token);
    void activeCompanyChaged();
    void closingSession(const QString& token);
    void checkConnectionResult(const QString& token, LoxiCheckResult result, const QJsonObject& json);
    void startLoxiResult(const StartRdpData& data);
    void sigLoxiStatus(const StartRdpData& data);

private:
    void initTransport();
    void initMessenger();
    bool loadQml();
    void createTrayIcon();
    QObject* firstRootObject() const;
    // The presences of devices of the list, as their status (the console is
    // told once, after the whole list).
    void applyPresences(const QList<LoxiDevicePresencesInfo>& presences);
    void applyPresence(const LoxiDevicePresencesInfo& presence);
    // The token of the listed device with that bare XMPP address; empty when none.
    QString tokenOfAddress(const LoxiDevicePresencesInfo& presence) const;
    QQuickItem* findConsoleItem(const QString& objectName) const;

    // One observer client per company of the login.
    XmppClientManager m_clientManager;
    // The registry-backed store: device-side host settings, the XMPP resource id.
    std::unique_ptr<QSettings> m_hostSettings;
    TakeoverMessenger* m_messenger;
    QSystemTrayIcon* m_trayIcon = nullptr;
    transport::Js* m_bridge = nullptr;
    EncryptedSettings* m_settings;
    bool m_newViewerSupported;
    DevicesListModel* m_devicesModel;
    FilterProxyModel* m_filterModel;
    // Whether takeovers can start, and the link kept until they can.
    TakeoverReadiness* m_readiness;
    // The login's telemetry, its account name and its time.
    UserSession m_session;
    bool m_loggedIn = false;
    QQmlApplicationEngine* m_engine;
    // The tray icon refers to it without owning it.
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<AboutDialog> m_aboutDialog;
    QUrl m_consoleUrl;
};
