import QtQuick 2.15
import QtQuick.Window 2.15

// The "DEBUG LOG" window of UI-debug mode: the console's log lines.
Window {
    id: debugLogWindow

    property var lines: null

    width: 600
    height: 400
    title: qsTr("DEBUG LOG")
    color: "white"

    ListView {
        anchors.fill: parent
        anchors.margins: 6
        clip: true
        model: debugLogWindow.lines
        delegate: Text {
            width: ListView.view.width
            wrapMode: Text.WrapAnywhere
            textFormat: Text.PlainText
            font.family: "monospace"
            font.pixelSize: 11
            text: model.line
        }
        onCountChanged: positionViewAtEnd()
    }
}
