import QtQuick 2.15
import QtQuick.Controls 1.4
import "../../js/DeviceList.js" as DeviceList

// The device list: one row per device that passes the filters.
Item {
    id: devicesList

    property var collection: null

    ListView {
        id: view

        objectName: "deviceListView"
        anchors.fill: parent
        clip: true
        model: devicesList.collection ? devicesList.collection.qmodel : null
        boundsBehavior: Flickable.StopAtBounds
        delegate: DevicesListDelegator {
            width: view.width
            device: ({
                "id": model.id, "display_name": model.display_name, "owner_username": model.owner_username,
                "mdm_token": model.mdm_token, "os_type": model.os_type, "os_version": model.os_version,
                "takeover_enable": model.takeover_enable, "current_status": model.current_status,
                "is_support_new_qel_takeover": model.is_support_new_qel_takeover,
                "agent_version": model.agent_version, "friendly_name": model.friendly_name,
                "company_id": model.company_id
            })
            onTakeoverRequested: devicesList.collection.takeOver(device)
            onOldTakeoverRequested: devicesList.collection.runOldTakeOverDevice(device.mdm_token,
                                                                                 DeviceList.takeoverData(device))
            onNewTakeoverRequested: devicesList.collection.runNewTakeOverDevice(device.id,
                                                                                 DeviceList.takeoverData(device))
        }
    }
    Text {
        objectName: "emptyListText"
        anchors.centerIn: parent
        visible: devicesList.collection !== null && !devicesList.collection.loading
                 && devicesList.collection.currentCount === 0
        text: DeviceList.emptyListText(devicesList.collection ? devicesList.collection.nameFilter : "")
        color: "#7b8794"
        font.pixelSize: 14
    }
}
