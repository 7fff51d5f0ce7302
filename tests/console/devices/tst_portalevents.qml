import QtQuick 2.15
import QtTest 1.15
import "../../../console/pages"
import "../../../console/services"
import "../../../console/js/app.js" as App
import "../portal"
import "../portal/PortalStandIn.js" as Portal

// Portal change events reaching the device page through the native link's
// script functions: the tree and the list follow the stand-in's changed
// world, with the requests its log shows.
Item {
    id: root

    width: 464
    height: 560

    TestCase {
        id: testCase

        name: "PortalEventsPage"
        when: windowShown

        readonly property string api: "/api/rest/v1/"
        property var world: null

        Api {
            id: portalApi
        }

        SignedInUser {
            id: user
        }

        ConsoleRecorder {
            id: recorder
        }

        QtCommunicationService {
            id: link

            events: recorder.events
        }

        Component {
            id: pageComponent

            DevicesPage {
                width: 464
                height: 560
            }
        }

        function init() {
            recorder.install(user, portalApi);
            recorder.reset();
            DeviceListModel.setFilterMode(0);
            DeviceListModel.setDeviceNameFilter("");
            DeviceListModel.setCompanyFilter("");
            DeviceListModel.setDeviceGroupFilter("");
        }

        // Three companies of two groups and twelve devices; the technician
        // reaches the companies of scope.
        function openPage(scope, debugMode) {
            App.debugMode = debugMode === true;
            Portal.generate(testCase, { devices: 12, otherOsDevices: 0, companies: 3, groupsPerCompany: 2 });
            world = Portal.fixture(testCase);
            world.accounts[0].companies = scope;
            Portal.admin(testCase, "PUT", "/fixture", world);
            user.login(Portal.signInMorva(testCase));
            var page = createTemporaryObject(pageComponent, root);
            var panel = findChild(page, "treePanel");
            var expected = world.devices.filter(function (d) { return scope.indexOf(d.portal.company.id) >= 0; }).length;
            tryVerify(function () { return panel.structure.loaded && listed().length === expected; },
                      Portal.WAIT_MS, "page loaded");
            Portal.clearLog(testCase);
            return page;
        }

        function changeWorld(change) {
            change(world);
            Portal.admin(testCase, "PUT", "/world", world);
        }

        function outline(page) {
            return findChild(page, "treePanel").structure.qel_tree.map(function (c) {
                return c.extraData.name + " [" + c.nodes.map(function (g) { return g.extraData.name; }).join(", ") + "]";
            });
        }

        function listed() {
            var tokens = [];
            for (var row = 0; row < DeviceListModel.sourceModel.rowCount(); ++row)
                tokens.push(DeviceListModel.sourceModel.get(row).mdm_token);
            return tokens.sort();
        }

        function tokensOf(filter) {
            return world.devices.filter(filter).map(function (d) { return d.portal.mdm_token; }).sort();
        }

        function count(path) {
            return Portal.requests(testCase, api + path).length;
        }

        // The page with its drawer open.
        function screenshot(page, name) {
            var panel = findChild(page, "treePanel");
            if (!panel.drawerOpen)
                mouseClick(findChild(page, "treeButton"));
            var top = findChild(panel, "allDevices");
            tryVerify(function () { return top.mapToItem(page, 0, 0).x >= 0; }, 2000, "the drawer slid in");
            var saved = false;
            verify(page.grabToImage(function (result) { saved = result.saveToFile("portalevents-" + name + ".png"); }));
            tryVerify(function () { return saved; }, 5000, "screenshot " + name);
        }

        // A burst of company events costs one company list, and the tree and
        // the list follow the renamed, the added and the removed company.
        function test_companyBurst() {
            var page = openPage([1, 2]);
            changeWorld(function (w) {
                w.companies[0].name = "Acme Renamed";
                w.accounts[0].companies = [1, 3];
            });
            link.eventCompaniesChanges({ "companiesChanges": [1] });
            link.eventCompaniesChanges({ "companiesChanges": [2] });
            link.eventCompaniesChanges({ "companiesChanges": [3, 1] });
            var expected = ["Acme Renamed [Acme Office, Acme Field]", "Initech [Initech Office, Initech Field]"];
            tryVerify(function () { return JSON.stringify(outline(page)) === JSON.stringify(expected); }, Portal.WAIT_MS,
                      "tree: " + JSON.stringify(outline(page)));
            var wanted = tokensOf(function (d) { return d.portal.company.id !== 2; });
            tryVerify(function () { return JSON.stringify(listed()) === JSON.stringify(wanted); }, Portal.WAIT_MS, "list");
            compare(count("company/list"), 1);
            var trees = Portal.bodies(testCase, api + "structure/device-company-groups-tree");
            compare(trees, [{ "companyIds": [3] }]);
            compare(count("device/load-qel"), 1);
            compare(findChild(page, "countLine").text, wanted.length + " devices");
            screenshot(page, "companies");
        }

        // Access scope, groups and group membership in one burst, processed
        // in that order, one request per kind.
        function test_groupsAndLinks() {
            var page = openPage([1, 2, 3]);
            var moved = null;
            changeWorld(function (w) {
                w.companies[0].groups = [{ "id": 101, "name": "Acme Head Office" }, { "id": 105, "name": "Acme Annex" }];
                w.devices.forEach(function (d) {
                    if (d.groupId === 102)
                        d.groupId = 105;
                });
                moved = w.devices.filter(function (d) { return d.groupId === 105; }).map(function (d) {
                    return d.portal.mdm_token;
                });
                w.accounts[0].companies = [1, 2];
            });
            link.eventGroupsChanges({ "groupsChanges": [{ "id": 102, "cid": 1 }, 101] });
            link.eventDeviceGroupsLinksChanges({ "deviceGroupsLinksChanges": [{ "gid": 105, "cid": 1, "tokens": moved }] });
            link.eventAccessScopeChanges({ "accessScopeChanges": { "companies": [3] } });
            var expected = ["Acme [Acme Annex, Acme Head Office]", "Globex [Globex Office, Globex Field]"];
            tryVerify(function () { return JSON.stringify(outline(page)) === JSON.stringify(expected); }, Portal.WAIT_MS,
                      "tree: " + JSON.stringify(outline(page)));
            var wanted = tokensOf(function (d) { return d.portal.company.id !== 3; });
            tryVerify(function () { return JSON.stringify(listed()) === JSON.stringify(wanted); }, Portal.WAIT_MS, "list");
            tryVerify(function () { return count("device/bulk-info-qel") === 1; }, Portal.WAIT_MS, "group links");
            compare(count("company/list"), 1);
            compare(count("device/tokens-by-company"), 1);
            compare(Portal.bodies(testCase, api + "device/bulk-info-qel"), [{ "mdmTokens": moved }]);
            var order = Portal.requests(testCase, "").map(function (entry) { return entry.path; })
                .filter(function (path) { return path.indexOf(api) === 0; })
                .map(function (path) { return path.slice(api.length); });
            compare(order, ["company/list", "structure/device-company-groups-tree", "device/load-qel",
                            "device/tokens-by-company", "device/bulk-info-qel"]);
            screenshot(page, "groups");
        }

        // A user-roles event naming the signed-in technician brings the tree in
        // line with the portal; the devices of the companies gone leave.
        function test_userRoles() {
            var page = openPage([1, 2, 3]);
            changeWorld(function (w) { w.accounts[0].companies = [2]; });
            link.eventUserRolesChanges({ "userRolesChanges": [{ "id": 9999 }] });
            link.eventUserRolesChanges({ "userRolesChanges": [{ "id": 1234 }, { "id": 7001, "roles": ["tech"] }] });
            tryVerify(function () { return JSON.stringify(outline(page)) === '["Globex [Globex Office, Globex Field]"]'; },
                      Portal.WAIT_MS, "tree: " + JSON.stringify(outline(page)));
            var wanted = tokensOf(function (d) { return d.portal.company.id === 2; });
            tryVerify(function () { return JSON.stringify(listed()) === JSON.stringify(wanted); }, Portal.WAIT_MS, "list");
            compare(count("structure/device-company-groups-tree"), 1);
            screenshot(page, "userroles");
        }
    
        // The developer's panel shows in UI-debug mode only, and its buttons
        // go the way of the portal's own events.
        function test_developerPanel() {
            var page = openPage([1, 2, 3]);
            compare(findChild(page, "testAtomicPanel").item, null);
            page.destroy();
            wait(0);
            App.qtApi = link;
            page = openPage([1, 2, 3], true);
            var panel = findChild(page, "testAtomicPanel").item;
            verify(panel !== null);
            changeWorld(function (w) { w.companies[1].name = "Globex Renamed"; });
            mouseClick(findChild(panel, "sendCompanies"));
            mouseClick(findChild(panel, "sendUserRoles"));
            tryVerify(function () { return outline(page)[1] === "Globex Renamed [Globex Office, Globex Field]"; },
                      Portal.WAIT_MS);
            tryVerify(function () { return count("structure/device-company-groups-tree") === 1; }, Portal.WAIT_MS);
            compare(count("company/list"), 1);
            screenshot(page, "panel");
        }
    }
}
