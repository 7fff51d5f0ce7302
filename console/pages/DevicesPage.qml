import QtQuick 2.15
import QtQuick.Controls 1.4
import "../components"
import "../dev"
import "../models"
import "../services"
import "devices"
import "../js/DeviceList.js" as DeviceList
import "../js/app.js" as App

// The signed-in technician's devices: the status filter, the company tree
// button, the name search, the reload button, the list and the count line.
// The tree's drawer and breadcrumb lie over the list's area.
Rectangle {
    id: devicesPage

    color: "#f3f5f7"
    Component.onCompleted: devices.loadNew()

    DeviceCollection {
        id: devices

        objectName: "deviceCollection"
        qmodel: DeviceListModel
    }
    // Portal changes of companies, groups, access scope, user roles and
    // group membership, queued while the technician is signed in and applied
    // to the tree and the list.
    PortalEventsManager {
        id: portalChanges

        structure: treePanel.structure
        devices: devices
    }
    PortalEventsAgregator {
        id: portalEvents

        objectName: "portalEvents"
        events: App.events
        user: App.user
        statistic: App.statistic
        processMessage: portalChanges.processMessage
    }
    Connections {
        target: App.events
        ignoreUnknownSignals: true

        function onUserLogout() {
            portalEvents.clear();
        }
    }
    Shortcut {
        sequence: "Ctrl+R,Ctrl+D"
        context: Qt.ApplicationShortcut
        onActivated: devices.load()
    }
    DeviceStatusFilter {
        id: statusFilter

        objectName: "statusFilter"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        count: devices.count
        onlineCount: devices.onlineCount
        offlineCount: devices.offlineCount
        onModeSelected: {
            statusFilter.mode = mode;
            devices.setFilterMode(mode);
        }
    }
    Item {
        id: searchBar

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: statusFilter.bottom
        height: 48

        Button {
            id: treeButton

            objectName: "treeButton"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            text: "\u2630"
            tooltip: qsTr("Companies and groups")
            onClicked: treePanel.toggleDrawer()
        }
        DeviceSearch {
            id: search

            objectName: "deviceSearch"
            anchors.left: treeButton.right
            anchors.leftMargin: 8
            anchors.right: reloadButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            onSearchChanged: devices.setDeviceNameFilter(text)
        }
        Button {
            id: reloadButton

            objectName: "reloadButton"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Reload")
            enabled: !devices.loading
            onClicked: devices.reload()
        }
    }
    DevicesList {
        id: list

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: searchBar.bottom
        anchors.topMargin: treePanel.breadcrumbHeight
        anchors.bottom: countLine.top
        collection: devices
    }
    CompanyTreePanel {
        id: treePanel

        objectName: "treePanel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: searchBar.bottom
        anchors.bottom: countLine.top
        notifications: App.notifications
        onFilterRequested: devices.filterByStructure(data)
    }
    Loader {
        objectName: "testAtomicPanel"
        anchors.right: parent.right
        anchors.bottom: countLine.top
        anchors.margins: 8
        active: App.uiDebugMode()
        z: 10

        sourceComponent: TestAtomicPanel {
            structure: treePanel.structure
        }
    }
    Rectangle {
        id: countLine

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 28
        color: "white"

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 1
            color: "#d5dde4"
        }
        Text {
            objectName: "countLine"
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: DeviceList.informationLine(devices.loading, devices.currentCount)
            color: "#5b6b7a"
            font.pixelSize: 12
        }
    }
}
