import QtQuick 2.15
import QtTest 1.15
import "../../console/js/PortalChanges.js" as PortalChanges
import "../../console/services"

TestCase {
    id: testCase

    name: "PortalChanges"

    // A tree or portal world in short: [[company id, name, [[group id, name], ...]], ...].
    function nodesOf(world) {
        return world.map(function (c) {
            return { "extraData": { "id": c[0], "name": c[1], "nodeType": 1 },
                     "nodes": (c[2] || []).map(function (g) {
                         return { "extraData": { "id": g[0], "name": g[1], "nodeType": 2, "companyId": c[0] } };
                     }) };
        });
    }

    // The tree in short: "1 Acme [101 Office, 102 Field]".
    function outline(companies) {
        return companies.map(function (c) {
            return c.extraData.id + " " + c.extraData.name + " ["
                    + c.nodes.map(function (g) { return g.extraData.id + " " + g.extraData.name; }).join(", ") + "]";
        });
    }

    function device(token, company, group) {
        return { "mdm_token": token, "os_type": 3, "company": { "id": company }, "group": group };
    }

    function range(from, to) {
        var list = [];
        for (var i = from; i <= to; ++i)
            list.push(i);
        return list;
    }

    // Runs one message against a fake portal. row: tree (the console's),
    // portal (the account's world), portalDevices, companyList (a list reply
    // in place of the one made from the portal), listed (devices of the
    // list), failing {request kind: how many of its first calls fail},
    // reloadedTree (the console's tree once a reload finished while the
    // tree of added companies was asked for).
    function run(row, apply) {
        var portal = row.portal || [];
        var portalDevices = row.portalDevices || [];
        var failing = JSON.parse(JSON.stringify(row.failing || {}));
        var tree = nodesOf(row.tree || []);
        var listed = row.listed || [];
        var record = { "requests": [], "updates": [], "removedCompanies": [], "removedGroups": [], "answers": [] };
        var answer = function (kind, cb, data) {
            if (failing[kind] > 0) {
                failing[kind] -= 1;
                cb({ "status": 2, "code": 500 }, undefined);
            } else {
                cb({ "status": 1, "code": 200 }, data);
            }
        };
        var companyIdsOf = function (ids) { return ids.map(String); };
        var api = {
            "getCompaniesInfo": function (ids, cb) {
                record.requests.push("companies");
                answer("companies", cb, row.companyList || {
                    "search": { "page": 1, "page_size": 200 },
                    "data": portal.map(function (c) { return { "id": c[0], "name": c[1] }; })
                });
            },
            "getStructure": function (cb) {
                record.requests.push("tree");
                answer("tree", cb, nodesOf(portal));
            },
            "getStructureByCompanies": function (ids, cb) {
                record.requests.push("tree:" + ids.join(","));
                if (row.reloadedTree)
                    tree = nodesOf(row.reloadedTree);
                answer("tree", cb, nodesOf(portal.filter(function (c) { return companyIdsOf(ids).indexOf(String(c[0])) >= 0; })));
            },
            "getCompaniesDevices": function (ids, cb) {
                record.requests.push("companyDevices:" + ids.join(","));
                answer("companyDevices", cb, { "status": "SUCCESS", "data": portalDevices.filter(function (d) {
                    return ids.indexOf(d.company.id) >= 0;
                }) });
            },
            "getGroupsDevicesInfo": function (ids, cb) {
                record.requests.push("groupDevices:" + ids.join(","));
                answer("groupDevices", cb, { "status": "SUCCESS", "data": portalDevices.filter(function (d) {
                    return ids.indexOf(d.group) >= 0;
                }) });
            },
            "getCompaniesDevicesTokens": function (ids, cb) {
                record.requests.push("tokens:" + ids.join(","));
                var tokens = {};
                portalDevices.forEach(function (d) {
                    if (ids.indexOf(d.company.id) >= 0)
                        tokens[d.mdm_token] = { "id": 1 };
                });
                answer("tokens", cb, { "data": { "model": { "tokens": tokens } } });
            }
        };
        var context = {
            "api": api,
            "tree": function () { return tree; },
            "setTree": function (companies) { tree = companies; },
            "companiesRemoved": function (ids) { record.removedCompanies.push(ids); },
            "groupsRemoved": function (ids) { record.removedGroups.push(ids); },
            "devices": function () { return listed; },
            "updateList": function (update) {
                record.updates.push({ "data": update.data.map(function (d) { return d.mdm_token; }), "info": update.info });
            }
        };
        apply(context, function (result) { record.answers.push(result.status); });
        record.tree = outline(tree);
        return record;
    }

    function check(record, row) {
        compare(record.requests, row.requests, "requests");
        compare(record.tree, row.result, "tree");
        compare(record.updates, row.updates || [], "device list updates");
        compare(record.removedCompanies, row.removedCompanies || [], "removed companies");
        compare(record.removedGroups, row.removedGroups || [], "removed groups");
        compare(record.answers, [row.answer], "one answer");
    }

    function test_companies_data() {
        var many = range(1, 250).map(function (id) { return [id, "Company " + id]; });
        var first = many.slice(0, 200);
        return [
            { "tag": "renamed, added and removed in one message",
              "tree": [[1, "Acme", [[101, "Office"]]], [2, "Globex"]], "event": [1, 2, 3],
              "portal": [[1, "Acme Corp", [[101, "Office"]]], [3, "Initech", [[301, "Lab"]]]],
              "portalDevices": [device("c3", 3, 301)], "listed": [device("a1", 1), device("g2", 2), device("g2b", 2)],
              "requests": ["companies", "tree:3", "companyDevices:3"],
              "result": ["1 Acme Corp [101 Office]", "3 Initech [301 Lab]"],
              "updates": [{ "data": [], "info": ["g2", "g2b"] }, { "data": ["c3"], "info": [] }],
              "removedCompanies": [[2]], "answer": 1 },
            { "tag": "reachable company outside the event and the tree is added",
              "tree": [[1, "Acme"]], "event": [1], "portal": [[1, "Acme"], [2, "Globex", [[201, "Field"]]]],
              "requests": ["companies", "tree:2", "companyDevices:2"],
              "result": ["1 Acme []", "2 Globex [201 Field]"], "answer": 1 },
            { "tag": "a tree reloaded while companies are added is kept",
              "tree": [[1, "Acme"], [2, "Globex"]], "event": [2, 3],
              "portal": [[1, "Acme", [[101, "Office"]]], [3, "Initech"]],
              "reloadedTree": [[1, "Acme", [[101, "Office"]]], [2, "Globex"]],
              "requests": ["companies", "tree:3", "companyDevices:3"],
              "result": ["1 Acme [101 Office]", "3 Initech []"], "removedCompanies": [[2]], "answer": 1 },
            { "tag": "nothing to do", "tree": [[1, "Acme"]], "event": [1], "portal": [[1, "Acme"]],
              "requests": ["companies"], "result": ["1 Acme []"], "answer": 1 },
            { "tag": "company list failing changes nothing", "tree": [[1, "Acme"]], "event": [1],
              "failing": { "companies": 1 }, "requests": ["companies"], "result": ["1 Acme []"], "answer": 2 },
            { "tag": "company list without data fails", "tree": [[1, "Acme"]], "event": [1],
              "companyList": { "search": { "page": 1 } }, "requests": ["companies"], "result": ["1 Acme []"], "answer": 2 },
            { "tag": "adding failing still succeeds", "tree": [[1, "Acme"]], "event": [2],
              "portal": [[1, "Acme"], [2, "Globex"]], "failing": { "tree": 1 },
              "requests": ["companies", "tree:2"], "result": ["1 Acme []"], "answer": 1 },
            { "tag": "loading the added devices failing still succeeds", "tree": [[1, "Acme"]], "event": [2],
              "portal": [[1, "Acme"], [2, "Globex"]], "failing": { "companyDevices": 1 },
              "requests": ["companies", "tree:2", "companyDevices:2"], "result": ["1 Acme []", "2 Globex []"],
              "answer": 1 },
            { "tag": "more than 200 companies: unlisted ones stay",
              "tree": many, "event": [240, 3], "portal": many,
              "companyList": { "search": { "page": 1, "page_size": 200, "total": 250 },
                               "data": first.map(function (c) { return { "id": c[0], "name": c[1] + "!" }; }) },
              "listed": [device("d240", 240)],
              "requests": ["companies"],
              "result": outline(nodesOf(many)).map(function (line, i) { return i === 2 ? "3 Company 3! []" : line; }),
              "answer": 1 },
            { "tag": "more than 200 companies: unlisted ones are looked up by the tree",
              "tree": first, "event": [245, 999], "portal": many,
              "companyList": { "search": { "page": 1, "page_size": 200 },
                               "data": first.map(function (c) { return { "id": c[0], "name": c[1] }; }) },
              "requests": ["companies", "tree:245,999", "companyDevices:245"],
              "result": outline(nodesOf(first.concat([[245, "Company 245"]]))), "answer": 1 },
            { "tag": "a list shorter than its page removes the unlisted",
              "tree": first, "event": [7], "portal": first.filter(function (c) { return c[0] !== 7; }),
              "requests": ["companies"],
              "result": outline(nodesOf(first.filter(function (c) { return c[0] !== 7; }))),
              "removedCompanies": [[7]], "answer": 1 }
        ];
    }

    function test_companies(row) {
        check(run(row, function (context, cb) { PortalChanges.applyCompanies(row.event, context, cb); }), row);
    }

    function test_groups_data() {
        var acme = [1, "Acme", [[101, "Office"], [102, "Field"]]];
        return [
            { "tag": "group of a company outside the tree dropped before any request",
              "tree": [acme], "event": [{ "id": 901, "cid": 9 }], "requests": [],
              "result": ["1 Acme [101 Office, 102 Field]"], "answer": 1 },
            { "tag": "no groups", "tree": [acme], "event": [], "requests": [],
              "result": ["1 Acme [101 Office, 102 Field]"], "answer": 1 },
            { "tag": "bare id removed, every group of the reply renamed or added in name order",
              "tree": [acme], "event": [102, "102"],
              "portal": [[1, "Acme", [[101, "Office East"], [103, "Lab"], [104, "Zoo"]]]],
              "portalDevices": [device("kept", 1, 101), device("lab", 1, 103)],
              "listed": [device("kept", 1), device("gone", 1), device("other", 2)],
              "requests": ["tree", "groupDevices:103,104", "tokens:1"],
              "result": ["1 Acme [103 Lab, 101 Office East, 104 Zoo]"],
              "updates": [{ "data": ["lab"], "info": [] }, { "data": [], "info": ["gone"] }],
              "removedGroups": [[102]], "answer": 1 },
            { "tag": "company left without groups keeps the devices still listed",
              "tree": [[1, "Acme", [[101, "Office"]]]], "event": [{ "id": 101, "cid": 1, "name": "Office" }],
              "portal": [[1, "Acme"]], "portalDevices": [device("direct", 1)],
              "listed": [device("direct", 1), device("grouped", 1)],
              "requests": ["tree", "tokens:1"], "result": ["1 Acme []"],
              "updates": [{ "data": [], "info": ["grouped"] }], "removedGroups": [[101]], "answer": 1 },
            { "tag": "group without a company leaves every company holding it",
              "tree": [[1, "Acme", [[5, "Shared"]]], [2, "Globex", [[5, "Shared"], [201, "Field"]]]],
              "event": [{ "id": 5 }], "portal": [[1, "Acme"], [2, "Globex", [[201, "Field"]]]],
              "requests": ["tree", "tokens:1,2"], "result": ["1 Acme []", "2 Globex [201 Field]"],
              "removedGroups": [[5]], "answer": 1 },
            { "tag": "group with a company leaves only that one",
              "tree": [[1, "Acme", [[5, "Shared"]]], [2, "Globex", [[5, "Shared"]]]],
              "event": [{ "id": 5, "cid": 2 }], "portal": [[1, "Acme"], [2, "Globex"]],
              "requests": ["tree", "tokens:2"], "result": ["1 Acme [5 Shared]", "2 Globex []"],
              "removedGroups": [[5]], "answer": 1 },
            { "tag": "added groups each before the first name after theirs",
              "tree": [[1, "Acme", [[101, "M"], [102, "C"]]]], "event": [103],
              "portal": [[1, "Acme", [[101, "M"], [102, "C"], [103, "B"], [104, "N"], [105, "D"], [106, "B"]]]],
              "requests": ["tree", "groupDevices:103,104,105,106"],
              "result": ["1 Acme [103 B, 106 B, 105 D, 101 M, 102 C, 104 N]"], "answer": 1 },
            { "tag": "added group without a name", "tree": [[1, "Acme"]], "event": [7],
              "portal": [[1, "Acme", [[7, ""]]]], "requests": ["tree", "groupDevices:7"],
              "result": ["1 Acme [7 non-name implement]"], "answer": 1 },
            { "tag": "group of a company outside the tree not added", "tree": [[1, "Acme"]], "event": [7],
              "portal": [[1, "Acme"], [2, "Globex", [[7, "Field"]]]], "requests": ["tree"],
              "result": ["1 Acme []"], "answer": 1 },
            { "tag": "loading an added group's devices retried once", "tree": [[1, "Acme"]], "event": [7],
              "portal": [[1, "Acme", [[7, "Lab"]]]], "portalDevices": [device("lab", 1, 7)],
              "failing": { "groupDevices": 1 }, "requests": ["tree", "groupDevices:7", "groupDevices:7"],
              "result": ["1 Acme [7 Lab]"], "updates": [{ "data": ["lab"], "info": [] }], "answer": 1 },
            { "tag": "tree failing changes nothing", "tree": [acme], "event": [102], "failing": { "tree": 1 },
              "requests": ["tree"], "result": ["1 Acme [101 Office, 102 Field]"], "answer": 2 },
            { "tag": "group already gone: its company's devices checked again",
              "tree": [[1, "Acme", [[101, "Office"]]]], "event": [{ "id": 102, "cid": 1 }],
              "portal": [[1, "Acme", [[101, "Office"]]]], "portalDevices": [device("a", 1, 101)],
              "listed": [device("a", 1), device("left", 1)],
              "requests": ["tree", "tokens:1"], "result": ["1 Acme [101 Office]"],
              "updates": [{ "data": [], "info": ["left"] }], "answer": 1 },
            { "tag": "token check failing answers the error", "tree": [acme], "event": [102],
              "portal": [[1, "Acme", [[101, "Office"]]]], "failing": { "tokens": 1 }, "listed": [device("a", 1)],
              "requests": ["tree", "tokens:1"], "result": ["1 Acme [101 Office]"], "removedGroups": [[102]],
              "answer": 2 }
        ];
    }

    function test_groups(row) {
        check(run(row, function (context, cb) { PortalChanges.applyGroups(row.event, context, cb); }), row);
    }

    function test_access_scope_data() {
        return [
            { "tag": "companies, then groups",
              "tree": [[1, "Acme", [[101, "Office"], [102, "Field"]]]],
              "event": { "companies": [1, 3], "groups": [{ "id": 102, "cid": 1 }] },
              "portal": [[1, "Acme", [[101, "Office"]]], [3, "Initech"]],
              "requests": ["companies", "tree:3", "companyDevices:3", "tree", "tokens:1"],
              "result": ["1 Acme [101 Office]", "3 Initech []"], "removedGroups": [[102]], "answer": 1 },
            { "tag": "groups of a company added by the same message",
              "tree": [[1, "Acme"]], "event": { "companies": [3], "groups": [{ "id": 301, "cid": 3 }] },
              "portal": [[1, "Acme"], [3, "Initech", [[301, "Lab"]]]],
              "requests": ["companies", "tree:3", "companyDevices:3", "tree"],
              "result": ["1 Acme []", "3 Initech [301 Lab]"], "answer": 1 },
            { "tag": "failing companies skip the groups", "tree": [[1, "Acme", [[101, "Office"]]]],
              "event": { "companies": [1], "groups": [101] }, "failing": { "companies": 1 },
              "requests": ["companies"], "result": ["1 Acme [101 Office]"], "answer": 2 }
        ];
    }

    function test_access_scope(row) {
        check(run(row, function (context, cb) { PortalChanges.applyAccessScope(row.event, context, cb); }), row);
    }

    function test_user_roles_data() {
        return [
            { "tag": "tree brought in line with the portal",
              "tree": [[1, "Acme", [[101, "Office"], [102, "Field"]]], [2, "Globex", [[201, "Field"]]]],
              "portal": [[1, "Acme Corp", [[101, "Office"], [104, "Annex"]]], [3, "Initech", [[301, "Lab"]]]],
              "portalDevices": [device("a1", 1, 101), device("n1", 1, 104), device("i1", 3, 301)],
              "listed": [device("a1", 1), device("f1", 1), device("g1", 2)],
              "requests": ["tree", "companyDevices:3", "groupDevices:104", "tokens:1"],
              "result": ["1 Acme Corp [104 Annex, 101 Office]", "3 Initech [301 Lab]"],
              "updates": [{ "data": [], "info": ["g1"] }, { "data": ["i1"], "info": [] }, { "data": ["n1"], "info": [] },
                          { "data": [], "info": ["f1"] }],
              "removedCompanies": [[2]], "removedGroups": [[102]], "answer": 1 },
            { "tag": "unchanged", "tree": [[1, "Acme", [[101, "Office"]]]], "portal": [[1, "Acme", [[101, "Office"]]]],
              "requests": ["tree"], "result": ["1 Acme [101 Office]"], "answer": 1 },
            { "tag": "ids sent as text match the same ids as numbers",
              "tree": [[1, "Acme", [[101, "Office"]]]], "portal": [["1", "Acme", [["101", "Office"]]]],
              "requests": ["tree"], "result": ["1 Acme [101 Office]"], "answer": 1 },
            { "tag": "largest index-like id is a company like any other",
              "tree": [[1, "Acme"]], "portal": [[1, "Acme"], [4294967294, "Top"]],
              "requests": ["tree", "companyDevices:4294967294"], "result": ["1 Acme []", "4294967294 Top []"],
              "answer": 1 },
            { "tag": "groups the portal dropped reported in id order, not tree order",
              "tree": [[1, "Acme", [[105, "A"], [102, "B"], [107, "C"], [101, "D"]]]],
              "portal": [[1, "Acme", [[107, "C"]]]], "requests": ["tree", "tokens:1"], "result": ["1 Acme [107 C]"],
              "removedGroups": [[101, 102, 105]], "answer": 1 },
            { "tag": "tree failing changes nothing", "tree": [[1, "Acme"]], "failing": { "tree": 1 },
              "requests": ["tree"], "result": ["1 Acme []"], "answer": 2 }
        ];
    }

    function test_user_roles(row) {
        check(run(row, function (context, cb) { PortalChanges.applyUserRoles(context, cb); }), row);
    }

    PortalEventsManager {
        id: manager

        api: null
        events: null
    }

    QtObject {
        id: someObject
    }

    // What the manager cannot apply is answered with an error at once.
    function test_manager_refuses_data() {
        return [
            { "tag": "no tree store", "store": false, "message": { "category": 2, "data": { "companies": [1] } } },
            { "tag": "no message", "store": true, "message": null },
            { "tag": "message without data", "store": true, "message": { "category": 2 } },
            { "tag": "unknown kind", "store": true, "message": { "category": 5, "data": {} } }
        ];
    }

    function test_manager_refuses(row) {
        manager.structure = row.store ? someObject : null;
        manager.devices = someObject;
        var answers = [];
        manager.processMessage(row.message, function (result) { answers.push(result.status); });
        compare(answers, [2]);
    }

    // The store's nodes are never changed in place: the view may still show them.
    function test_store_nodes_left_alone() {
        var before = nodesOf([[1, "Acme", [[101, "Office"], [102, "Field"]]]]);
        var copy = JSON.stringify(before);
        var context = {
            "api": { "getStructure": function (cb) { cb({ "status": 1 }, nodesOf([[1, "Acme Corp", [[103, "Lab"]]]])); },
                     "getGroupsDevicesInfo": function (ids, cb) { cb({ "status": 1 }, { "data": [] }); },
                     "getCompaniesDevicesTokens": function (ids, cb) { cb({ "status": 1 }, { "data": { "model": { "tokens": {} } } }); } },
            "tree": function () { return before; },
            "setTree": function () {},
            "companiesRemoved": function () {},
            "groupsRemoved": function () {},
            "devices": function () { return []; },
            "updateList": function () {}
        };
        PortalChanges.applyUserRoles(context, function () {});
        compare(JSON.stringify(before), copy);
    }
}
