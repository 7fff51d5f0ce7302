import QtQuick 2.15
import QtTest 1.15
import "../../console/js/app.js" as App
import "../../console/pages/devices"

// The company tree panel over a portal whose replies the test hands out.
Item {
    id: root
    width: 400
    height: 500

    TestCase {
        id: testCase

        name: "CompanyTreeView"
        when: windowShown

        // Hands every getStructure call to the test: replies[] are taken in order.
        QtObject {
            id: portal
            property var replies: []
            property int calls: 0
            function getStructure(cb) {
                calls += 1;
                var reply = replies.shift();
                cb(reply.result, reply.data);
            }
        }

        QtObject {
            id: notices
            property var shown: []
            function showMessageError(message) { shown = shown.concat(["error: " + message]); }
            function showMessageWarning(message) { shown = shown.concat(["warning: " + message]); }
        }

        Component {
            id: panelComponent
            CompanyTreePanel {
                width: 400
                height: 500
                api: portal
                notifications: notices
                events: null
            }
        }

        SignalSpy {
            id: filters
            signalName: "filterRequested"
        }

        function ok(nodes) {
            return { "result": { "status": App.RESULT.SUCCESS, "code": 200 }, "data": nodes };
        }

        function failed(code) {
            return { "result": { "status": App.RESULT.ERROR, "code": code }, "data": undefined };
        }

        function tree() {
            return [{ "extraData": { "id": 1, "name": "Acme <b>Corp</b>", "nodeType": 1 },
                      "nodes": [{ "extraData": { "id": 11, "name": "North", "nodeType": 2, "companyId": 1 } },
                                { "extraData": { "id": 12, "name": "South", "nodeType": 2, "companyId": 1 } }] },
                    { "extraData": { "id": 2, "name": "Borealis", "nodeType": 1 }, "nodes": [] }];
        }

        function makePanel(replies) {
            portal.replies = replies;
            portal.calls = 0;
            notices.shown = [];
            var panel = createTemporaryObject(panelComponent, root);
            filters.clear();
            filters.target = panel;
            panel.drawerOpen = true;
            var top = child(panel, "allDevices");
            tryVerify(function () { return top.mapToItem(root, 0, 0).x >= 8; }, 2000, "the drawer slid in");
            return panel;
        }

        function child(panel, name) {
            return findChild(panel, name);
        }

        function test_load_data() {
            return [
                { "tag": "tree", "replies": [ok(tree())], "loaded": true, "error": "", "tryAgain": false, "notices": [] },
                { "tag": "empty", "replies": [failed(App.ERROR_RESPONSE.EMPTY)], "loaded": false,
                  "error": "Server return empty data", "tryAgain": true, "notices": [] },
                { "tag": "server error", "replies": [failed(500)], "loaded": false,
                  "error": "Server returned error with code 500", "tryAgain": true, "notices": [] },
                { "tag": "signed out", "replies": [failed(App.ERROR_RESPONSE.NOT_AUTHORIZED)], "loaded": false, "error": "",
                  "tryAgain": true, "notices": ["error: You are not authorized."] }
            ];
        }

        function test_load(data) {
            var panel = makePanel(data.replies);
            compare(portal.calls, 1, "the store loads once when created");
            compare(panel.structure.loaded, data.loaded);
            compare(panel.tree.errorText, data.error);
            compare(child(panel, "tryAgain").visible, data.tryAgain);
            compare(notices.shown, data.notices);
        }

        function test_reload_buttons() {
            var panel = makePanel([failed(App.ERROR_RESPONSE.NO_CONNECTION), ok(tree()), failed(App.ERROR_RESPONSE.BAD_DATA),
                                   ok(tree())]);
            var tryAgain = child(panel, "tryAgain");
            verify(tryAgain.visible);
            mouseClick(tryAgain);
            compare(portal.calls, 2);
            verify(!tryAgain.visible);
            compare(panel.structure.qel_tree.length, 2);
            panel.structure.loadData();
            compare(panel.tree.errorText, "Server return wrong bad data");
            compare(panel.structure.qel_tree.length, 2, "a failed load leaves the previous tree");
            var warning = child(panel, "reloadWarning");
            tryVerify(function () { return warning.visible; });
            mouseClick(warning);
            compare(portal.calls, 4);
            verify(!warning.visible);
        }

        function test_selection() {
            var panel = makePanel([ok(tree())]);
            panel.tree.select({ "id": 11, "name": "North", "nodeType": 2, "companyId": 1 });
            compare(filters.count, 1);
            compare(filters.signalArguments[0][0].id, 11);
            verify(!panel.drawerOpen, "a click closes the drawer");
            compare(panel.tree.pathToData().map(function (d) { return d.id; }), [1, 11]);

            panel.drawerOpen = true;
            panel.tree.select({ "id": 11, "name": "North", "nodeType": 2, "companyId": 1 });
            compare(filters.count, 1, "reselecting does not filter again");
            verify(!panel.drawerOpen, "reselecting closes the drawer");

            panel.drawerOpen = true;
            mouseClick(child(panel, "allDevices"));
            compare(filters.count, 2);
            compare(filters.signalArguments[1][0], null);
            verify(!panel.drawerOpen);
            verify(!child(panel, "treeBreadcrumb").visible);
        }

        function test_removal_data() {
            return [
                { "tag": "selected group, drawer open", "path": [1, 11], "open": true, "groups": [11], "companies": [],
                  "error": "Selected group became unavailable. All devices are displayed", "notices": [] },
                { "tag": "selected group, drawer closed", "path": [1, 11], "open": false, "groups": [11], "companies": [],
                  "error": "", "notices": ["warning: Selected group became unavailable. All devices are displayed"] },
                { "tag": "company of selected group", "path": [1, 12], "open": true, "groups": [], "companies": [1],
                  "error": "Selected group became unavailable. All devices are displayed", "notices": [] },
                { "tag": "selected company", "path": [2], "open": true, "groups": [], "companies": [2],
                  "error": "Selected company became unavailable. All devices are displayed", "notices": [] },
                { "tag": "another group", "path": [1, 11], "open": true, "groups": [12], "companies": [2],
                  "error": "", "notices": [] }
            ];
        }

        function test_removal(data) {
            var panel = makePanel([ok(tree())]);
            panel.tree.setCurrentPath(data.path);
            panel.drawerOpen = data.open;
            var before = filters.count;
            if (data.groups.length > 0)
                panel.structure.removeGroups(data.groups);
            if (data.companies.length > 0)
                panel.structure.removeCompanies(data.companies);
            compare(panel.tree.errorText, data.error);
            compare(notices.shown, data.notices);
            var reset = data.error !== "" || data.notices.length > 0;
            compare(filters.count - before, reset ? 1 : 0);
            compare(panel.tree.currentPath, reset ? [] : data.path);
        }

        function test_search_view() {
            var panel = makePanel([ok(tree())]);
            var search = child(panel, "treeSearch");
            search.text = "sou";
            tryVerify(function () { return panel.tree.shownTree.length === 1 && panel.tree.shownTree[0].nodes.length === 1; });
            search.text = "";
            tryVerify(function () { return panel.tree.shownTree.length === 2; });
        }
    }
}
