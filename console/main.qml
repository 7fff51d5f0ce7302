import QtQuick 2.15
import QtQuick.Window 2.15

// The console's frame until the full console takes its place: the window, the
// two service objects the native side calls by name, and the native link's
// window commands.
Window {
    id: consoleWindow

    property var environment: JSON.parse(Environments)

    width: 645
    height: 545
    minimumWidth: 645
    minimumHeight: 545
    visible: true
    title: Qt.application.name
    color: "#f3f5f7"

    onClosing: {
        close.accepted = false
        consoleWindow.hide()
    }

    Connections {
        target: Transport

        function onShowWindow() {
            consoleWindow.show()
            consoleWindow.raise()
            consoleWindow.requestActivate()
        }
        function onExitApp() {
            Qt.quit()
        }
        function onIconActivated() {
            if (consoleWindow.visible)
                consoleWindow.hide()
            else
                onShowWindow()
        }
    }

    Item {
        id: communicationService

        objectName: "QtCommunicationServiceObj"

        function onFullLoaded() {
        }
    }

    Item {
        id: notificationService

        objectName: "NotificationServiceObj"

        function showMessageError(text) {
            notificationText.text = text
            notification.visible = true
            notificationTimer.restart()
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 12

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: Qt.application.name
            font.pixelSize: 26
            font.bold: true
            color: "#17324d"
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Version %1").arg(QelVersion)
            font.pixelSize: 14
            color: "#4a5d70"
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Environment: %1").arg(consoleWindow.environment.name)
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: "#4a5d70"
        }
    }

    Rectangle {
        id: notification

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        height: 48
        radius: 4
        visible: false
        color: "#c0392b"

        Text {
            id: notificationText

            anchors.fill: parent
            anchors.margins: 12
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 14
        }
        MouseArea {
            anchors.fill: parent
            onClicked: notification.visible = false
        }
        Timer {
            id: notificationTimer

            interval: 10000
            onTriggered: notification.visible = false
        }
    }
}
