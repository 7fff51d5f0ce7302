import QtQuick 2.15

// A row of the company tree: an open/close knot and the node's name.
Rectangle {
    id: row

    property string knot: ""
    property string label: ""
    property bool selected: false
    property int indent: 4

    signal clicked()
    signal knotClicked()

    height: 28
    color: selected ? "#d6e6fb" : (hover.containsMouse ? "#eef3f9" : "transparent")

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.clicked()
        onDoubleClicked: row.clicked()
    }

    Text {
        id: knotText
        x: row.indent
        width: 18
        anchors.verticalCenter: parent.verticalCenter
        text: row.knot
        textFormat: Text.PlainText
        MouseArea {
            anchors.fill: parent
            anchors.margins: -4
            onClicked: row.knotClicked()
        }
    }

    Text {
        anchors.left: knotText.right
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.bold: row.selected
    }
}
