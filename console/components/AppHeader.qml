import QtQuick 2.15
import QtQuick.Controls 1.4
import "../js/app.js" as App

// The header of the signed-in console: the logo, the user's name (a link to
// the portal) with "Online", and the user menu.
Rectangle {
    id: header

    property bool loggedIn: false
    property string displayName: ""
    property string portalUrl: ""
    property bool uiDebug: false

    signal logoutRequested()
    signal logWindowRequested()

    height: 64
    color: "white"

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: "#d5dde4"
    }

    Text {
        id: logo

        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: "TARVEX"
        color: "#1f7a8c"
        font.pixelSize: 20
        font.bold: true
    }
    Column {
        anchors.left: logo.right
        anchors.leftMargin: 18
        anchors.right: menuButton.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Text {
            width: parent.width
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: header.displayName
            color: "#17324d"
            font.pixelSize: 14
            font.bold: true

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: Qt.openUrlExternally(header.portalUrl)
            }
        }
        Text {
            text: qsTr("Online")
            color: "#2e8b57"
            font.pixelSize: 12
        }
    }
    Button {
        id: menuButton

        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 48
        text: "\u2630"
        menu: Menu {
            MenuItem {
                text: qsTr("About")
                onTriggered: App.transport.jsEvent("ShowAboutDialog", true)
            }
            MenuItem {
                text: qsTr("Logout")
                enabled: header.loggedIn
                onTriggered: header.logoutRequested()
            }
            MenuItem {
                text: qsTr("Log Window")
                visible: header.uiDebug
                onTriggered: header.logWindowRequested()
            }
            MenuItem {
                text: qsTr("Exit")
                onTriggered: Qt.quit()
            }
        }
    }
}
