import QtQuick 2.15
import QtTest 1.15
import "../../console/js/app.js" as App
import "../../console/js/CompanyTree.js" as Tree

TestCase {
    name: "CompanyTree"

    function group(id, companyId, name) {
        return { "extraData": { "id": id, "name": name, "nodeType": 2, "companyId": companyId } };
    }

    function company(id, name, groupNames) {
        return { "extraData": { "id": id, "name": name, "nodeType": 1 },
                 "nodes": (groupNames || []).map(function (groupName, i) { return group(id * 100 + i, id, groupName); }) };
    }

    // Acme (North, South, Acme Lab), Borealis (Lab North), Cobalt (no groups).
    function portalTree() {
        return [company(1, "Acme", ["North", "South", "Acme Lab"]), company(2, "Borealis", ["Lab North"]),
                company(3, "Cobalt", [])];
    }

    function manyGroups(count) {
        var names = [];
        for (var i = 0; i < count; ++i)
            names.push("g" + i);
        return [company(1, "Half", names.slice(0, Math.floor(count / 2))), company(2, "Rest", names.slice(Math.floor(count / 2)))];
    }

    // "Acme[North,Acme Lab] Borealis[]" for a list of companies.
    function shape(companies) {
        return companies.map(function (c) {
            return c.extraData.name + "[" + c.nodes.map(function (g) { return g.extraData.name; }).join(",") + "]";
        }).join(" ");
    }

    function test_open_state_data() {
        return [
            { "tag": "49 groups open", "groups": 49, "isOpen": true },
            { "tag": "50 groups closed", "groups": 50, "isOpen": false },
            { "tag": "no groups open", "groups": 0, "isOpen": true }
        ];
    }

    function test_open_state(data) {
        var tree = Tree.build(manyGroups(data.groups));
        compare(Tree.groupCount(tree), data.groups);
        compare(tree.map(function (c) { return c.isOpen; }), [data.isOpen, data.isOpen]);
        compare(tree.map(function (c) { return c.isActive; }), [false, false]);
    }

    function test_search_open_state_data() {
        return [
            { "tag": "49 matching groups open", "groups": 49, "isOpen": true },
            { "tag": "50 matching groups closed", "groups": 50, "isOpen": false }
        ];
    }

    function test_search_open_state(data) {
        var tree = Tree.build(manyGroups(data.groups).concat([company(3, "Other", ["x1", "x2"])]));
        var step = Tree.search(tree, null, "G");
        compare(Tree.groupCount(step.result), data.groups);
        compare(step.result.map(function (c) { return c.isOpen; }), [data.isOpen, data.isOpen]);
    }

    function test_build_data() {
        return [
            { "tag": "not a list", "nodes": { "treeNodes": [] }, "shape": "" },
            { "tag": "null entries dropped", "nodes": [null, 7, { "nodes": [] }, company(4, "Dune", ["Sand"])], "shape": "Dune[Sand]" },
            { "tag": "company without nodes", "nodes": [{ "extraData": { "id": 5, "name": "Ember", "nodeType": 1 } }], "shape": "Ember[]" },
            { "tag": "group without id dropped", "nodes": [{ "extraData": { "id": 6, "name": "Fjord" }, "nodes": [{ "extraData": {} }, null] }],
              "shape": "Fjord[]" }
        ];
    }

    function test_build(data) {
        compare(shape(Tree.build(data.nodes)), data.shape);
    }

    // Each row types the terms one after another; shape is the last result.
    function test_search_data() {
        return [
            { "tag": "empty shows all", "terms": [""], "shape": null },
            { "tag": "group match keeps only matching groups", "terms": ["north"], "shape": "Acme[North] Borealis[Lab North]" },
            { "tag": "company name without groups", "terms": ["cobalt"], "shape": "Cobalt[]" },
            { "tag": "company matched by name, no group matches", "terms": ["bore"], "shape": "Borealis[]" },
            { "tag": "company and group names", "terms": ["acme"], "shape": "Acme[Acme Lab]" },
            { "tag": "case ignored", "terms": ["LAB"], "shape": "Acme[Acme Lab] Borealis[Lab North]" },
            { "tag": "narrowing", "terms": ["n", "no", "nor"], "shape": "Acme[North] Borealis[Lab North]" },
            { "tag": "narrowing to nothing", "terms": ["lab", "lab x"], "shape": "" },
            { "tag": "widening searches whole tree", "terms": ["sou", "so", "s"], "shape": "Acme[South] Borealis[]" },
            { "tag": "new term searches whole tree", "terms": ["south", "lab"], "shape": "Acme[Acme Lab] Borealis[Lab North]" },
            { "tag": "cleared then typed", "terms": ["south", "", "north"], "shape": "Acme[North] Borealis[Lab North]" },
            { "tag": "extension in other case", "terms": ["La", "LAB n"], "shape": "Borealis[Lab North]" }
        ];
    }

    function test_search(data) {
        var tree = Tree.build(portalTree());
        var step = null;
        data.terms.forEach(function (term) { step = Tree.search(tree, step, term); });
        compare(step.result === null ? null : shape(step.result), data.shape);
        compare(shape(tree), "Acme[North,South,Acme Lab] Borealis[Lab North] Cobalt[]", "the tree itself stays whole");
    }

    // Narrowing must search the previous result: a company dropped by the
    // shorter term stays out even if the store gained a match meanwhile.
    function test_search_narrows_within_previous_result() {
        var step = Tree.search(Tree.build(portalTree()), null, "nor");
        var grown = Tree.addData(Tree.build(portalTree()), [company(9, "Norway", [])]);
        compare(shape(Tree.search(grown, step, "nort").result), "Acme[North] Borealis[Lab North]");
        compare(shape(Tree.search(grown, step, "no").result), "Acme[North] Borealis[Lab North] Norway[]");
    }

    function test_find_data() {
        return [
            { "tag": "all devices", "path": [], "name": null },
            { "tag": "company", "path": [2], "name": "Borealis" },
            { "tag": "group", "path": [1, 101], "name": "South" },
            { "tag": "group of another company", "path": [2, 101], "name": null },
            { "tag": "unknown company", "path": [7], "name": null },
            { "tag": "not a path", "path": "1", "name": null }
        ];
    }

    function test_find(data) {
        var node = Tree.findByPath(Tree.build(portalTree()), data.path);
        compare(node === null ? null : node.extraData.name, data.name);
    }

    function test_breadcrumb_data() {
        return [
            { "tag": "all devices", "path": [], "crumbs": [] },
            { "tag": "company", "path": [3], "crumbs": ["Cobalt"] },
            { "tag": "group", "path": [1, 102], "crumbs": ["Acme", "Acme Lab"] },
            { "tag": "gone group", "path": [1, 999], "crumbs": [] }
        ];
    }

    function test_breadcrumb(data) {
        var crumbs = Tree.pathToData(Tree.build(portalTree()), data.path);
        compare(crumbs.map(function (d) { return d.name; }), data.crumbs);
        // A crumb's data selects that node again.
        if (crumbs.length > 0)
            compare(Tree.pathOf(crumbs[crumbs.length - 1]), data.path);
    }

    function test_selection_data() {
        return [
            { "tag": "first company", "current": [], "clicked": [1], "changed": true },
            { "tag": "same company again", "current": [1], "clicked": [1], "changed": false },
            { "tag": "same group again", "current": [1, 100], "clicked": [1, 100], "changed": false },
            { "tag": "group of selected company", "current": [1], "clicked": [1, 100], "changed": true },
            { "tag": "company of selected group", "current": [1, 100], "clicked": [1], "changed": true }
        ];
    }

    function test_selection(data) {
        var node = Tree.findByPath(Tree.build(portalTree()), data.clicked);
        compare(Tree.pathOf(node.extraData), data.clicked);
        compare(!Tree.samePath(data.current, Tree.pathOf(node.extraData)), data.changed);
    }

    function test_removal_data() {
        return [
            { "tag": "selected group removed", "path": [1, 101], "groups": [101], "companies": [], "after": [],
              "message": Tree.GROUP_UNAVAILABLE },
            { "tag": "company of selected group removed", "path": [1, 101], "groups": [], "companies": [1], "after": [],
              "message": Tree.GROUP_UNAVAILABLE },
            { "tag": "selected company removed", "path": [2], "groups": [], "companies": [2], "after": [],
              "message": Tree.COMPANY_UNAVAILABLE },
            { "tag": "group of selected company removed", "path": [1], "groups": [101], "companies": [], "after": [1],
              "message": "" },
            { "tag": "other group removed", "path": [1, 101], "groups": [100], "companies": [2], "after": [1, 101],
              "message": "" },
            { "tag": "nothing selected", "path": [], "groups": [101], "companies": [1], "after": [], "message": "" }
        ];
    }

    function test_removal(data) {
        var outcome = Tree.afterRemoval(data.path, data.groups, data.companies);
        compare(outcome.path, data.after);
        compare(outcome.message, data.message);
        var tree = Tree.removeCompanies(Tree.removeGroups(Tree.build(portalTree()), data.groups), data.companies);
        compare(Tree.pathToData(tree, data.path).length === data.path.length, data.message === "");
    }

    function test_ids() {
        var tree = Tree.build(portalTree());
        compare(Tree.cids(tree), [1, 2, 3]);
        compare(Tree.cgids(tree), { "1": [100, 101, 102], "2": [200], "3": [] });
        var grown = Tree.addData(tree, [company(2, "Borealis again", []), company(4, "Dune", ["Sand"])]);
        compare(shape(grown), "Acme[North,South,Acme Lab] Borealis[Lab North] Cobalt[] Dune[Sand]");
        compare(grown[3].isOpen, false);
    }

    function test_load_error_data() {
        return [
            { "tag": "bad data", "code": App.ERROR_RESPONSE.BAD_DATA, "text": "Server return wrong bad data" },
            { "tag": "empty", "code": App.ERROR_RESPONSE.EMPTY, "text": "Server return empty data" },
            { "tag": "no connection", "code": App.ERROR_RESPONSE.NO_CONNECTION, "text": "No connection" },
            { "tag": "forbidden", "code": App.ERROR_RESPONSE.FORBIDDEN, "text": "Permission denied" },
            { "tag": "server error", "code": 502, "text": "Server returned error with code 502" },
            { "tag": "signed out", "code": App.ERROR_RESPONSE.NOT_AUTHORIZED, "notification": "You are not authorized." }
        ];
    }

    function test_load_error(data) {
        var error = Tree.loadError({ "status": App.RESULT.ERROR, "code": data.code });
        compare(error.text, data.text);
        compare(error.notification, data.notification);
    }
}
