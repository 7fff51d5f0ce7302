import QtQml 2.15
import "../../console/js/CompanyTree.js" as Tree
import "../../console/js/PortalChanges.js" as PortalChanges

// A tree of companies and groups and the portal's tree after a change of the
// technician's roles: every tenth group gone, every tenth renamed, one new
// group per company, every twentieth company gone and as many new ones.
QtObject {
    property var current: []
    property var reply: []

    function companyNode(id, name, groups) {
        return { "extraData": { "id": id, "name": name, "nodeType": 1 }, "nodes": groups };
    }

    function groupNode(id, name, companyId) {
        return { "extraData": { "id": id, "name": name, "nodeType": 2, "companyId": companyId } };
    }

    function prepare(companies, groupsPerCompany) {
        var before = [];
        var after = [];
        for (var c = 1; c <= companies; ++c) {
            var groups = [];
            var changed = [];
            for (var g = 1; g <= groupsPerCompany; ++g) {
                var id = c * 1000 + g;
                var name = "Group " + String(g).padStart(4, "0");
                groups.push(groupNode(id, name, c));
                if (g % 10 === 3)
                    continue;
                changed.push(groupNode(id, g % 10 === 7 ? name + " renamed" : name, c));
            }
            changed.push(groupNode(c * 1000 + 999, "Group 0005 new", c));
            before.push(companyNode(c, "Company " + c, groups));
            after.push(companyNode(c % 20 === 0 ? companies + c : c, "Company " + c, changed));
        }
        current = Tree.build(before);
        reply = after;
    }

    // Reading the portal's tree into tree nodes, as a load of the tree does.
    function readReply() {
        return Tree.build(reply).length;
    }

    function applyUserRoles() {
        var tree = current;
        var status = 0;
        var context = {
            "api": {
                "getStructure": function (cb) { cb({ "status": 1 }, reply); },
                "getCompaniesDevices": function (ids, cb) { cb({ "status": 1 }, { "data": [] }); },
                "getGroupsDevicesInfo": function (ids, cb) { cb({ "status": 1 }, { "data": [] }); },
                "getCompaniesDevicesTokens": function (ids, cb) {
                    cb({ "status": 1 }, { "data": { "model": { "tokens": {} } } });
                }
            },
            "tree": function () { return tree; },
            "setTree": function (companies) { tree = companies; },
            "companiesRemoved": function () {},
            "groupsRemoved": function () {},
            "devices": function () { return []; },
            "updateList": function () {}
        };
        PortalChanges.applyUserRoles(context, function (result) { status = result.status; });
        return status === 1 ? tree.length : -1;
    }
}
