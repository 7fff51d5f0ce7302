import QtQuick 2.15
import QtQuick.Controls 1.4
import QtQuick.Window 2.15
import "js/AppSettings.js" as AppSettings
import "js/app.js" as App
import "components"
import "models"
import "services"

// The console's window. It starts hidden at the login size; once its services
// are ready the shared library is set up, the main layout is loaded and the
// window is shown.
ApplicationWindow {
    id: appShell

    // The services still starting; the main layout loads when none is left.
    property var preload: ["appShell", "logService", "qtApi", "env", "statService", "userAuthentificator"]
    property bool uiDebug: DebugMode === true
    property bool listSize: false

    function ready(name) {
        var index = preload.indexOf(name);
        if (index === -1)
            return;
        preload.splice(index, 1);
        if (preload.length === 0)
            loadApp();
    }

    function loadApp() {
        App.setup({
            "transport": Transport,
            "debugMode": DebugMode,
            "qmlLogEnabled": QmlLogEnabled,
            "takeOverVncOnly": TakeOverVncOnly,
            "qelVersion": QelVersion,
            "env": env,
            "log": con,
            "statistic": logSentrel,
            "qtApi": qtApi,
            "events": appEvents,
            "authenticator": authentificator,
            "user": userNew,
            "api": dataApi,
            "notifications": notificationService
        });
        App.init();
        appLoader.source = "qrc:/app.qml";
    }

    function showConsole() {
        appShell.show();
        appShell.raise();
        appShell.requestActivate();
    }

    function applySize(size) {
        appShell.minimumWidth = size.minimumWidth;
        appShell.minimumHeight = size.minimumHeight;
        appShell.width = size.width;
        appShell.height = size.height;
    }

    width: AppSettings.LOGIN_SIZE.width
    height: AppSettings.LOGIN_SIZE.height
    minimumWidth: AppSettings.LOGIN_SIZE.minimumWidth
    minimumHeight: AppSettings.LOGIN_SIZE.minimumHeight
    visible: false
    title: Qt.application.name + (uiDebug ? qsTr(" (UI Debug)") : "")
    color: "#f3f5f7"

    onListSizeChanged: applySize(listSize ? AppSettings.LIST_SIZE : AppSettings.LOGIN_SIZE)
    onUiDebugChanged: {
        con.uiDebug = uiDebug;
        if (!uiDebug)
            debugLogWindow.close();
    }
    onClosing: {
        close.accepted = false;
        appShell.hide();
    }
    Component.onCompleted: ready("appShell")

    LogService {
        id: con

        enabled: QmlLogEnabled === true
        uiDebug: appShell.uiDebug
        production: env.isProduction
        Component.onCompleted: appShell.ready("logService")
    }

    QtCommunicationService {
        id: qtApi

        transport: Transport
        events: appEvents
        log: con
        Component.onCompleted: appShell.ready("qtApi")
    }

    Environment {
        id: env

        description: String(Environments)
        storage: qtApi
        Component.onCompleted: appShell.ready("env")
    }

    StatisticService {
        id: logSentrel

        communication: qtApi
        Component.onCompleted: appShell.ready("statService")
    }

    UserAuthenticationService {
        id: authentificator

        environment: env
        statistic: logSentrel
        tokenInfo: function (identity, cb) {
            dataApi.getTokenInfo(identity, cb);
        }
        onUserAuthenticated: userNew.login(userData)
        Component.onCompleted: appShell.ready("userAuthentificator")
    }

    AppEvents {
        id: appEvents

        objectName: "appEvents"
        communication: qtApi
        onAppFullLoaded: {
            appShell.visible = true;
            authentificator.autologin();
        }
        onUserLogout: appShell.listSize = false
        onUsersChanges: authentificator.followUserChanges(users)
    }

    User {
        id: userNew

        objectName: "user"
        communication: qtApi
        events: appEvents
        environment: env
        onLogedOut: authentificator.restoreAuthData(json)
    }

    Api {
        id: dataApi
    }

    Connections {
        target: Transport

        function onShowWindow() {
            appShell.showConsole();
        }
        function onExitApp() {
            Qt.quit();
        }
        function onIconActivated() {
            if (appShell.visible)
                appShell.hide();
            else
                appShell.showConsole();
        }
    }

    Shortcut {
        sequence: AppSettings.UI_DEBUG_SHORTCUT
        context: Qt.ApplicationShortcut
        enabled: appShell.visible && !env.isProduction
        onActivated: appShell.uiDebug = !appShell.uiDebug
    }

    Loader {
        id: appLoader

        anchors.fill: parent
        asynchronous: false
        focus: true
        onLoaded: appEvents.emitApplicationFullLoaded()
    }

    NotificationService {
        id: notificationService

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        z: 10
    }

    DebugLogWindow {
        id: debugLogWindow

        lines: con.lines
    }
}
