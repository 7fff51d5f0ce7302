import QtQuick 2.15
import QtQuick.Controls 1.4
import "../../js/app.js" as App
import "../../js/DeviceList.js" as DeviceList

// One device of the list: its status, system, name and owner, and the
// takeover button; in debug modes a right click offers both viewers.
Rectangle {
    id: row

    // The device's roles, as the list model gives them.
    property var device: ({})

    signal takeoverRequested(var device)
    signal oldTakeoverRequested(var device)
    signal newTakeoverRequested(var device)

    function debugMenuAllowed() {
        return App.uiDebugMode();
    }

    height: 56
    color: mouse.containsMouse ? "#eef3f6" : "white"

    MouseArea {
        id: mouse

        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.RightButton
        onClicked: {
            if (row.debugMenuAllowed())
                contextMenu.popup();
        }
    }
    Image {
        id: statusIcon

        objectName: "statusIcon"
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        source: "../../" + DeviceList.statusIcon(row.device.current_status)
    }
    Image {
        id: osIcon

        objectName: "osIcon"
        anchors.left: statusIcon.right
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        source: "../../" + DeviceList.osIcon(row.device.os_type, row.device.current_status)
    }
    Column {
        anchors.left: osIcon.right
        anchors.leftMargin: 10
        anchors.right: takeoverButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        Text {
            objectName: "deviceName"
            width: parent.width
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: row.device.display_name === undefined ? "" : String(row.device.display_name)
            color: DeviceList.isOnline(row.device.current_status) ? "#17324d" : "#7b8794"
            font.pixelSize: 14
            font.bold: true
        }
        Text {
            objectName: "deviceOwner"
            width: parent.width
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: row.device.owner_username === undefined ? "" : String(row.device.owner_username)
            color: "#7b8794"
            font.pixelSize: 12
        }
    }
    Button {
        id: takeoverButton

        objectName: "takeoverButton"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: visible ? implicitWidth : 0
        visible: DeviceList.takeoverShown(row.device)
        enabled: DeviceList.takeoverActive(row.device)
        text: qsTr("Take over")
        onClicked: row.takeoverRequested(row.device)
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: "#e3e8ec"
    }
    Menu {
        id: contextMenu

        MenuItem {
            text: qsTr("VNC takeover")
            onTriggered: row.oldTakeoverRequested(row.device)
        }
        MenuItem {
            text: qsTr("QEL takeover")
            visible: row.device.is_support_new_qel_takeover === true && !App.takeOverVncOnly
            onTriggered: row.newTakeoverRequested(row.device)
        }
    }
}
