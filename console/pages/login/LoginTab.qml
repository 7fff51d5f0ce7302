import QtQuick 2.15

// One tab of the login form.
Item {
    id: tab

    property alias text: label.text
    property bool selected: false

    signal clicked()

    width: 200
    height: 44

    Text {
        id: label

        anchors.centerIn: parent
        color: tab.selected ? "#1f7a8c" : "#6b7c8c"
        font.pixelSize: 16
        font.bold: tab.selected
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: tab.selected ? 3 : 1
        color: tab.selected ? "#1f7a8c" : "#d5dde4"
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: tab.clicked()
    }
}
