import QtQuick 2.15
import QtTest 1.15
import "../../../console/services"
import "../../../console/pages/devices"
import "../../../console/js/app.js" as App
import "PortalStandIn.js" as Portal

// The company tree drawer loading the stand-in's tree through the console's
// API; keeps screenshots of the drawer beside the test.
Item {
    id: root
    width: 420
    height: 520

    Rectangle {
        anchors.fill: parent
        color: "#f3f4f6"
    }

    TestCase {
        id: testCase

        name: "CompanyTreePortal"
        when: windowShown

        Api {
            id: portalApi
        }

        SignedInUser {
            id: user
        }

        QtObject {
            id: notices
            property var shown: []
            function showMessageError(message) { shown = shown.concat([message]); }
            function showMessageWarning(message) { shown = shown.concat([message]); }
        }

        Component {
            id: panelComponent
            CompanyTreePanel {
                anchors.fill: parent
                api: portalApi
                notifications: notices
                events: null
            }
        }

        SignalSpy {
            id: filters
            signalName: "filterRequested"
        }

        function init() {
            Portal.clearFaults(testCase);
            Portal.clearLog(testCase);
            notices.shown = [];
        }

        // fault: a rule for the tree's first request, or undefined.
        function openPanel(companies, groupsPerCompany, fault) {
            Portal.generate(testCase, { devices: 12, otherOsDevices: 0, companies: companies,
                                        groupsPerCompany: groupsPerCompany });
            if (fault)
                Portal.addFault(testCase, fault);
            user.login(Portal.signInMorva(testCase));
            App.user = user;
            var panel = createTemporaryObject(panelComponent, root);
            filters.clear();
            filters.target = panel;
            tryVerify(function () { return !panel.structure.loading; }, Portal.WAIT_MS, "tree loaded");
            panel.drawerOpen = true;
            var top = findChild(panel, "allDevices");
            tryVerify(function () { return top.mapToItem(root, 0, 0).x >= 8; }, 2000, "the drawer slid in");
            return panel;
        }

        function screenshot(name) {
            var saved = false;
            verify(root.grabToImage(function (result) { saved = result.saveToFile("companytree-" + name + ".png"); }));
            tryVerify(function () { return saved; }, 5000, "screenshot " + name);
        }

        function test_tree_data() {
            return [
                { tag: "49 groups open", companies: 7, groupsPerCompany: 7, isOpen: true },
                { tag: "50 groups closed", companies: 10, groupsPerCompany: 5, isOpen: false },
                { tag: "companies without groups", companies: 3, groupsPerCompany: 0, isOpen: true }
            ];
        }

        function test_tree(row) {
            var panel = openPanel(row.companies, row.groupsPerCompany);
            var fixture = Portal.fixture(testCase);
            verify(panel.structure.loaded);
            compare(Portal.requests(testCase, Portal.TREE).length, 1, "one load when created");
            var names = function (companies) {
                return companies.map(function (c) {
                    return c.name + ":" + c.groups.map(function (g) { return g.name; }).join(",");
                });
            };
            compare(names(panel.structure.qel_tree.map(function (c) {
                return { name: c.extraData.name, groups: c.nodes.map(function (g) { return g.extraData; }) };
            })), names(fixture.companies));
            panel.structure.qel_tree.forEach(function (c) { compare(c.isOpen, row.isOpen, c.extraData.name); });
        }

        function test_drawer() {
            var panel = openPanel(3, 3);
            var fixture = Portal.fixture(testCase);
            screenshot("drawer");

            var search = findChild(panel, "treeSearch");
            var groupName = fixture.companies[1].groups[2].name;
            search.text = groupName.split(" ").pop().toLowerCase();
            tryVerify(function () { return panel.tree.searchStep !== null && panel.tree.searchStep.term === search.text; });
            screenshot("search");

            var group = fixture.companies[1].groups[2];
            panel.tree.select({ id: group.id, name: group.name, nodeType: 2, companyId: fixture.companies[1].id });
            compare(filters.count, 1);
            compare(filters.signalArguments[0][0].id, group.id);
            tryVerify(function () { return findChild(panel, "treeBreadcrumb").visible; });
            tryVerify(function () { return !findChild(panel, "allDevices").visible; }, 2000, "the drawer slid out");
            screenshot("breadcrumb");
        }

        function test_loadFailure_data() {
            return [
                { tag: "server error", rule: { kind: "status", status: 500 }, text: "Server returned error with code 500" },
                { tag: "not JSON", rule: { kind: "nonJson" }, text: "Server return wrong bad data" },
                { tag: "empty", rule: { kind: "empty" }, text: "Server return empty data" },
                { tag: "forbidden", rule: { kind: "status", status: 403 }, text: "Permission denied" }
            ];
        }

        function test_loadFailure(row) {
            row.rule.path = Portal.TREE;
            var panel = openPanel(3, 2, row.rule);
            compare(panel.tree.errorText, row.text);
            var tryAgain = findChild(panel, "tryAgain");
            verify(tryAgain.visible);
            if (row.tag === "server error")
                screenshot("error");
            mouseClick(tryAgain);
            tryVerify(function () { return panel.structure.loaded; }, Portal.WAIT_MS);
            compare(panel.structure.qel_tree.length, 3);
            compare(Portal.requests(testCase, Portal.TREE).length, 2);
        }
    }
}
