import QtQuick 2.15

// The selected company and group above the device list: a click on a crumb
// selects that node again, the reset icon shows all devices.
Row {
    id: breadcrumb

    property var crumbs: []

    signal crumbClicked(var data)
    signal resetClicked()

    spacing: 6
    visible: crumbs.length > 0

    Repeater {
        model: breadcrumb.crumbs
        Text {
            text: (index > 0 ? "\u203a  " : "") + modelData.name
            textFormat: Text.PlainText
            color: "#1f5fae"
            MouseArea {
                anchors.fill: parent
                onClicked: breadcrumb.crumbClicked(modelData)
            }
        }
    }

    Text {
        objectName: "breadcrumbReset"
        text: "\u2715"
        textFormat: Text.PlainText
        color: "#6b7280"
        MouseArea {
            anchors.fill: parent
            onClicked: breadcrumb.resetClicked()
        }
    }
}
