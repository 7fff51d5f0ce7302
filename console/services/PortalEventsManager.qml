import QtQml 2.15
import "../enums"
import "../js/app.js" as App
import "../js/CompanyTree.js" as Tree
import "../js/GroupLinks.js" as GroupLinks
import "../js/PortalChanges.js" as PortalChanges
import "../js/PortalEvents.js" as PortalEvents

// Applies one merged portal change to the company tree and the device list
// of the device page.
QtObject {
    id: manager

    // The tree store (Structure).
    property var structure: null
    // The device list (DeviceCollection).
    property var devices: null
    property var api: App.api
    property var events: App.events

    function listedDevices() {
        var source = devices && devices.qmodel ? devices.qmodel.sourceModel : null;
        var list = [];
        if (!source)
            return list;
        for (var row = 0; row < source.rowCount(); ++row) {
            var device = source.get(row);
            list.push({ "mdm_token": device.mdm_token, "company": { "id": device.company_id } });
        }
        return list;
    }

    // Group id to the id of its company in the tree.
    function groupCompanies() {
        var byGroup = {};
        structure.qel_tree.forEach(function (company) {
            Tree.groupsOf(company).forEach(function (group) { byGroup[String(group.extraData.id)] = company.extraData.id; });
        });
        return byGroup;
    }

    function context() {
        var byGroup = null;
        return {
            "api": manager.api,
            "tree": function () { return structure.qel_tree; },
            "setTree": function (companies) {
                structure.replaceTree(companies);
                byGroup = null;
            },
            "companiesRemoved": function (ids) { structure.removedCompanies(ids); },
            "groupsRemoved": function (ids) { structure.removedGroups(ids); },
            "groupCompany": function (gid) {
                if (byGroup === null)
                    byGroup = groupCompanies();
                return byGroup[String(gid)];
            },
            "devices": listedDevices,
            "updateList": function (update) {
                devices.qmodel.updateListData(JSON.stringify(update));
                devices.readCounts();
            },
            "groupsLinksChanged": function (gids) {
                if (manager.events)
                    manager.events.emitGroupsLinksChanged(gids);
            }
        };
    }

    // Calls done({"status"}) exactly once.
    function processMessage(message, done) {
        if (!structure || !devices || !message || !message.data) {
            done({ "status": PortalEvents.ERROR });
            return;
        }
        var callback = function (result) {
            if (App.log)
                App.log.log("Portal change", PortalEventType.titleOf(message.category), "applied:",
                            result.status === PortalEvents.SUCCESS ? "SUCCESS" : "ERROR");
            done(result);
        };
        var data = message.data;
        switch (message.category) {
        case PortalEvents.COMPANY:
            PortalChanges.applyCompanies(data.companies, context(), callback);
            break;
        case PortalEvents.GROUP:
            PortalChanges.applyGroups(data.groups, context(), callback);
            break;
        case PortalEvents.ACCESS_SCOPE:
            PortalChanges.applyAccessScope(data, context(), callback);
            break;
        case PortalEvents.USER_ROLES_LIST:
            PortalChanges.applyUserRoles(context(), callback);
            break;
        case PortalEvents.GROUP_LINK:
            GroupLinks.apply(message, context(), callback);
            break;
        default:
            callback({ "status": PortalEvents.ERROR });
        }
    }
}
