import QtQuick 2.15
import "components"
import "pages"
import "js/AppSettings.js" as AppSettings
import "js/app.js" as App

// The main layout: the header and the device page while signed in, the login
// cover while not, and the new-version banner.
Item {
    id: app

    Connections {
        target: App.events

        function onNewVersion(version, url) {
            banner.announce(version, url);
        }
        function onUserLogined() {
            sessionRefresh.restart();
        }
    }

    AppHeader {
        id: header

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        loggedIn: App.user.isLogined
        displayName: App.user.displayName
        portalUrl: App.user.isLogined ? App.user.portalUrl(App.env.zeloDomain) : ""
        uiDebug: appShell.uiDebug
        onLogoutRequested: App.user.logout()
        onLogWindowRequested: debugLogWindow.show()
    }
    Loader {
        id: content

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: banner.shown ? banner.top : parent.bottom
        source: App.user.isLogined ? "pages/DevicesPage.qml" : ""
    }
    CoverLayout {
        id: cover

        objectName: "loginCover"
        anchors.fill: parent
        shown: !App.user.isLogined
        onFadedOut: appShell.listSize = true

        LoginComponent {
            id: loginComponent

            objectName: "loginComponent"
            anchors.fill: parent
            anchors.topMargin: 70
            focus: true
        }
    }
    NewVersionBanner {
        id: banner

        objectName: "newVersionBanner"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        z: 5
    }
    Timer {
        id: sessionRefresh

        interval: AppSettings.SESSION_REFRESH_MS
        repeat: true
        onTriggered: App.user.prolongSession()
    }
}
