import QtQuick 2.15
import QtQuick.Controls 1.4

// A labelled text field of the login form.
Column {
    id: field

    property alias label: caption.text
    property alias text: input.text
    property alias echoMode: input.echoMode

    width: 320
    spacing: 4

    Text {
        id: caption

        color: "#4a5d70"
        font.pixelSize: 13
    }
    TextField {
        id: input

        width: parent.width
        height: 32
    }
}
