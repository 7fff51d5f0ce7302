import QtQuick 2.15

// The status filter of the device list: all devices, online, offline, each
// with its count.
Row {
    id: statusFilter

    property int mode: 0
    property int count: 0
    property int onlineCount: 0
    property int offlineCount: 0

    signal modeSelected(int mode)

    height: 36

    Repeater {
        model: [
            { "mode": 0, "label": qsTr("All Devices"), "name": "filterAll" },
            { "mode": 1, "label": qsTr("Online"), "name": "filterOnline" },
            { "mode": 2, "label": qsTr("Offline"), "name": "filterOffline" }
        ]

        Rectangle {
            id: tab

            readonly property bool selected: statusFilter.mode === modelData.mode
            readonly property int number: [statusFilter.count, statusFilter.onlineCount,
                                           statusFilter.offlineCount][modelData.mode]

            objectName: modelData.name
            width: statusFilter.width / 3
            height: statusFilter.height
            color: selected ? "white" : "transparent"

            Text {
                anchors.centerIn: parent
                text: modelData.label + "  " + tab.number
                color: tab.selected ? "#17324d" : "#5b6b7a"
                font.pixelSize: 13
                font.bold: tab.selected
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 3
                visible: tab.selected
                color: "#1f7a8c"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: statusFilter.modeSelected(modelData.mode)
            }
        }
    }
}
