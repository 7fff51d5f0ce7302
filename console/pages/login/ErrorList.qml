import QtQuick 2.15

// The identity's error texts, shown above the form.
Column {
    id: errorList

    property var errors: []

    spacing: 2

    Repeater {
        model: errorList.errors
        delegate: Text {
            width: errorList.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: modelData
            color: "#c0392b"
            font.pixelSize: 13
        }
    }
}
