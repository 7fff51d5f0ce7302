import QtQuick 2.15
import "../../js/app.js" as App
import "../../js/CompanyTree.js" as Tree
import "../../components"
import "../../models"

// The company tree of the device page: the store, the breadcrumb bar and the
// drawer. The device list connects to filterRequested(data) and filters by
// the selected node's data (null: all devices); the page's tree button calls
// toggleDrawer().
Item {
    id: panel

    property alias structure: store
    property alias tree: companyTree
    property alias drawerOpen: drawer.open
    property var api: App.api
    property var notifications: null
    property var events: App.events
    property int drawerWidth: 300

    // Anchor the device list below this.
    readonly property real breadcrumbHeight: breadcrumb.visible ? breadcrumb.height + 8 : 0

    signal filterRequested(var data)

    function toggleDrawer() {
        drawer.toggle();
    }

    Structure {
        id: store
        api: panel.api
        notifications: panel.notifications
    }

    TreeBreadcrumb {
        id: breadcrumb
        objectName: "treeBreadcrumb"
        x: 8
        y: 4
        crumbs: companyTree.currentData ? companyTree.pathToData() : []
        onCrumbClicked: companyTree.setCurrentPath(Tree.pathOf(data))
        onResetClicked: companyTree.reset()
    }

    Connections {
        target: panel.events
        ignoreUnknownSignals: true
        function onGroupsLinksChanged(groupsIds) {
            var path = companyTree.currentPath;
            if (path.length === 2 && groupsIds.indexOf(path[1]) >= 0)
                panel.filterRequested(companyTree.currentData);
        }
    }

    XDrawer {
        id: drawer
        objectName: "treeDrawer"
        width: panel.drawerWidth
        height: panel.height

        CompanyTree {
            id: companyTree
            anchors.fill: parent
            anchors.margins: 8
            structure: store
            notifications: panel.notifications
            drawerOpen: drawer.open
            onSelectionChanged: panel.filterRequested(data)
            onNodeFinalSelected: drawer.open = false
        }
    }
}
