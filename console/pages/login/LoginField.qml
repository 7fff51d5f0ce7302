import QtQuick 2.15
import QtQuick.Controls 1.4

// A labelled text field of the login form, with the text of its check under
// it and, when there are earlier logins to offer, a drop-down of them.
FocusScope {
    id: field

    property alias label: caption.text
    property alias text: input.text
    property alias echoMode: input.echoMode
    property alias input: input
    property string error: ""
    // The entries offered: [{label, ...}].
    property var choices: []
    readonly property bool dropDownOpen: dropDown.visible

    signal accepted()
    signal chosen(var choice)

    function openDropDown() {
        if (choices.length > 0)
            dropDown.visible = true;
    }

    width: 320
    height: column.height
    z: dropDown.visible ? 10 : 0

    Column {
        id: column

        width: parent.width
        spacing: 4

        Text {
            id: caption

            color: "#4a5d70"
            font.pixelSize: 13
        }
        TextField {
            id: input

            objectName: field.objectName + "Input"
            width: parent.width
            height: 32
            focus: true
            onAccepted: field.accepted()
            onTextChanged: field.error = ""
            Keys.onDownPressed: field.openDropDown()
            Keys.onEscapePressed: dropDown.visible = false

            Text {
                id: arrow

                objectName: field.objectName + "History"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                horizontalAlignment: Text.AlignHCenter
                visible: field.choices.length > 0
                text: "\u25be"
                color: "#4a5d70"
                font.pixelSize: 16

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: dropDown.visible ? dropDown.visible = false : field.openDropDown()
                }
            }
        }
        Text {
            objectName: field.objectName + "Error"
            width: parent.width
            visible: field.error !== ""
            text: field.error
            color: "#c0392b"
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
    HistoryDropDown {
        id: dropDown

        objectName: field.objectName + "DropDown"
        x: input.x
        y: caption.height + column.spacing + input.height
        width: input.width
        choices: field.choices
        visible: false
        onChosen: {
            visible = false;
            field.chosen(choice);
        }
    }
}
