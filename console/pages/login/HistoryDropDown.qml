import QtQuick 2.15

// The earlier logins a field offers, as a list under the field.
Rectangle {
    id: dropDown

    property var choices: []

    signal chosen(var choice)

    height: Math.min(list.contentHeight, 5 * 30) + 2
    color: "white"
    border.color: "#1f7a8c"

    ListView {
        id: list

        anchors.fill: parent
        anchors.margins: 1
        clip: true
        model: dropDown.choices
        boundsBehavior: Flickable.StopAtBounds
        delegate: Rectangle {
            width: list.width
            height: 30
            color: hover.containsMouse ? "#e3eef2" : "white"

            Text {
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: modelData.label
                color: "#17324d"
                font.pixelSize: 13
            }
            MouseArea {
                id: hover

                anchors.fill: parent
                hoverEnabled: true
                onClicked: dropDown.chosen(modelData)
            }
        }
    }
}
