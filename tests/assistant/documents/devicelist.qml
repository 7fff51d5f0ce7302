import QtQuick 2.15
import QtQuick.Window 2.15

// A console with only its device list: a list view over "DeviceListModel".
Window {
    id: root

    property int delegatesMade: 0

    function load(json) {
        DeviceListModel.setListData(json, 200)
        DeviceListModel.sort()
    }
    function firstRow() {
        return view.itemAtIndex(0) ? view.itemAtIndex(0).text : ""
    }

    width: 300
    height: 200
    visible: true

    ListView {
        id: view

        objectName: "deviceList"
        anchors.fill: parent
        model: DeviceListModel
        delegate: Text {
            height: 20
            text: display_name + ":" + current_status
            Component.onCompleted: root.delegatesMade += 1
        }
    }
}
