import QtQuick 2.15
import QtQuick.Window 2.15

// A console that records what the native side does to it.
Window {
    id: root

    property var environments: JSON.parse(Environments)
    property bool hasDeviceList: typeof DeviceListModel !== "undefined"
    property var calls: []
    property int flagsWhenShown: -1
    property int showCount: 0

    function record(entry) {
        root.calls = root.calls.concat([entry])
    }

    Connections {
        target: Transport

        function onShowWindow() {
            root.flagsWhenShown = root.flags
            root.showCount += 1
        }
    }

    Item {
        Item {
            objectName: "QtCommunicationServiceObj"

            function onFullLoaded() {
                root.record(["onFullLoaded"])
            }
            function runTakeover(deviceToken, takeoverType) {
                root.record(["runTakeover", deviceToken, takeoverType])
            }
            function onPortalEvent(json) {
                root.record(["onPortalEvent", json])
            }
            function updateDevicesInfoByTokens(json) {
                root.record(["updateDevicesInfoByTokens", json])
            }
            function updateGroupsInfoByIds(json) {
                root.record(["updateGroupsInfoByIds", json])
            }
            function updateUsersInfoByUsers(json) {
                root.record(["updateUsersInfoByUsers", json])
            }
            function updateGroupLinksInfoByIds(json) {
                root.record(["updateGroupLinksInfoByIds", json])
            }
            function eventGroupsChanges(json) {
                root.record(["eventGroupsChanges", json])
            }
            function eventCompaniesChanges(json) {
                root.record(["eventCompaniesChanges", json])
            }
            function eventAccessScopeChanges(json) {
                root.record(["eventAccessScopeChanges", json])
            }
            function eventDeviceGroupsLinksChanges(json) {
                root.record(["eventDeviceGroupsLinksChanges", json])
            }
            function eventUserRolesChanges(json) {
                root.record(["eventUserRolesChanges", json])
            }
            function eventDevicesChanges(json) {
                root.record(["eventDevicesChanges", json])
            }
            function onNewVersion(installedVersion, newVersion, url, majorityLevel) {
                root.record(["onNewVersion", installedVersion, newVersion, url, majorityLevel])
                console.log("Console told of a version:", installedVersion, newVersion, url, majorityLevel)
            }
        }
    }

    Item {
        objectName: "NotificationServiceObj"

        function showMessageError(text) {
            root.record(["showMessageError", text])
        }
    }
}
