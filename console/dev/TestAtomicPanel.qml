import QtQuick 2.15
import QtQuick.Controls 2.15
import "../js/app.js" as App

// A developer's panel of the device page: feeds sample portal changes, made
// from the tree shown, through the native link's script functions, one kind
// at a time or all of them every few seconds.
Column {
    id: panel

    // The native link's script service (QtCommunicationService).
    property var link: App.qtApi
    // The tree store (Structure).
    property var structure: null

    function companyIds() {
        return structure ? structure.getCIDs() : [];
    }

    function firstGroups() {
        var companies = structure ? structure.qel_tree : [];
        for (var i = 0; i < companies.length; ++i) {
            if (companies[i].nodes.length)
                return companies[i].nodes.map(function (group) {
                    return { "id": group.extraData.id, "cid": group.extraData.companyId };
                });
        }
        return [];
    }

    function sendGroupLinks() {
        link.eventDeviceGroupsLinksChanges({ "deviceGroupsLinksChanges": firstGroups().map(function (group) {
            return { "gid": group.id, "cid": group.cid, "tokens": [] };
        }) });
    }

    function sendUserRoles() {
        var identity = App.user ? App.user.identity : null;
        link.eventUserRolesChanges({ "userRolesChanges": identity ? [{ "id": identity.userId, "username": identity.accountName,
                                                                       "isZeloUser": identity.authMode === App.AuthMode.Zelo }] : [] });
    }

    function sendAccessScope() {
        link.eventAccessScopeChanges({ "accessScopeChanges": { "companies": companyIds(), "groups": firstGroups() } });
    }

    function sendCompanies() {
        link.eventCompaniesChanges({ "companiesChanges": companyIds() });
    }

    function sendGroups() {
        link.eventGroupsChanges({ "groupsChanges": firstGroups() });
    }

    function sendAll() {
        sendGroupLinks();
        sendUserRoles();
        sendAccessScope();
        sendCompanies();
        sendGroups();
    }

    spacing: 2

    Repeater {
        model: [{ "kind": "GroupLinks", "text": "Group links" }, { "kind": "UserRoles", "text": "User roles" },
                { "kind": "AccessScope", "text": "Access scope" }, { "kind": "Companies", "text": "Companies" },
                { "kind": "Groups", "text": "Groups" }]

        Button {
            objectName: "send" + modelData.kind
            width: 110
            height: 26
            font.pixelSize: 11
            text: modelData.text
            onClicked: panel["send" + modelData.kind]()
        }
    }
    Button {
        id: allOnTimer

        objectName: "allOnTimer"
        width: 110
        height: 26
        font.pixelSize: 11
        checkable: true
        text: checked ? "Stop" : "All on timer"
    }
    Timer {
        interval: 3000
        repeat: true
        triggeredOnStart: true
        running: allOnTimer.checked
        onTriggered: panel.sendAll()
    }
}
