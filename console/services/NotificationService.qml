import QtQuick 2.15
import "../js/AppSettings.js" as AppSettings
import "../js/app.js" as App

// One message at a time, as a tile at the bottom of the window: a new message
// replaces the shown one; a click or ten seconds close it. The native side
// finds this item by its object name.
Item {
    id: notificationService

    property string text: ""
    property int type: App.EnumMessageType.defaultType
    property bool shown: false

    function showMessage(message, messageType) {
        text = message === undefined || message === null ? "" : String(message);
        type = Number(messageType) || App.EnumMessageType.defaultType;
        shown = true;
        lifetime.restart();
    }

    function showMessageInfo(message) {
        showMessage(message, App.EnumMessageType.infoType);
    }

    function showMessageWarning(message) {
        showMessage(message, App.EnumMessageType.warningType);
    }

    function showMessageError(message) {
        showMessage(message, App.EnumMessageType.errorType);
    }

    function clear() {
        lifetime.stop();
        shown = false;
    }

    function colourOf(messageType) {
        switch (messageType) {
        case App.EnumMessageType.infoType:
            return "#2e7d9a";
        case App.EnumMessageType.warningType:
            return "#b7791f";
        case App.EnumMessageType.errorType:
            return "#c0392b";
        default:
            return "#4a5d70";
        }
    }

    objectName: "NotificationServiceObj"
    height: shown ? tile.height + 16 : 0

    Rectangle {
        id: tile

        objectName: "notificationTile"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        height: Math.max(40, messageText.implicitHeight + 20)
        radius: 4
        visible: notificationService.shown
        color: notificationService.colourOf(notificationService.type)

        Text {
            id: messageText

            objectName: "notificationText"
            anchors.fill: parent
            anchors.margins: 10
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: notificationService.text
            color: "white"
            font.pixelSize: 14
        }
        MouseArea {
            anchors.fill: parent
            onClicked: notificationService.clear()
        }
    }

    Timer {
        id: lifetime

        objectName: "notificationLifetime"
        interval: AppSettings.NOTIFICATION_LIFETIME_MS
        onTriggered: notificationService.shown = false
    }
}
