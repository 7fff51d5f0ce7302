import QtQuick 2.15
import QtTest 1.15
import "../../../console/pages"
import "../../../console/services"
import "../../../console/js/app.js" as App
import "../portal"
import "../portal/PortalStandIn.js" as Portal

// The device page as the technician sees it: rows, icons, the takeover button,
// the filter, the search and the count line, over the portal stand-in.
Item {
    id: root

    width: 464
    height: 560

    TestCase {
        id: testCase

        name: "DevicePage"
        when: windowShown

        readonly property string markup: "<img src=x><b>bold</b>"
        property var world: null

        Api {
            id: api
        }

        SignedInUser {
            id: user
        }

        ConsoleRecorder {
            id: recorder
        }

        NotificationService {
            id: tile

            width: 464
        }

        Component {
            id: pageComponent

            DevicesPage {
                width: 464
                height: 560
            }
        }

        function init() {
            recorder.install(user, api);
            recorder.reset();
            DeviceListModel.setFilterMode(0);
            DeviceListModel.setDeviceNameFilter("");
            DeviceListModel.setCompanyFilter("");
            DeviceListModel.setDeviceGroupFilter("");
        }

        // The page over a world of twelve devices; the first is named with markup
        // and ready, the second is online without a user, the third has takeovers off.
        function openPage() {
            Portal.generate(testCase, { devices: 12 });
            world = Portal.fixture(testCase);
            Portal.admin(testCase, "PATCH", "/devices/" + token(0), { portal: { name: markup, friendly_name: "" } });
            Portal.admin(testCase, "PATCH", "/devices/" + token(2), { portal: { takeover_enable: false } });
            user.login(Portal.signInMorva(testCase));
            var page = createTemporaryObject(pageComponent, root);
            var countLine = findChild(page, "countLine");
            tryVerify(function () { return countLine.text === "12 devices"; }, Portal.WAIT_MS);
            DeviceListModel.updateCurrentStatus(token(0), 2);
            DeviceListModel.updateCurrentStatus(token(1), 1);
            DeviceListModel.updateCurrentStatus(token(2), 2);
            return page;
        }

        function token(index) {
            return world.devices[index].portal.mdm_token;
        }

        // The row that shows a device, once the list has laid it out.
        function rowOf(page, deviceToken) {
            var view = findChild(page, "deviceListView");
            var found = null;
            tryVerify(function () {
                view.forceLayout();
                var rows = view.contentItem.children;
                for (var i = 0; i < rows.length; ++i) {
                    if (rows[i].device && rows[i].device.mdm_token === deviceToken)
                        found = rows[i];
                }
                return found !== null;
            }, Portal.WAIT_MS, "row of " + deviceToken);
            return found;
        }

        function test_namesArePlainText() {
            var page = openPage();
            var row = rowOf(page, token(0));
            var name = findChild(row, "deviceName");
            compare(name.textFormat, Text.PlainText);
            compare(name.text, markup);
            compare(findChild(row, "deviceOwner").textFormat, Text.PlainText);
            // A portal message with markup reaches the tile as it stands.
            App.notifications = tile;
            Portal.admin(testCase, "PATCH", "/devices/" + token(0), { takeoverStatus: 2 });
            Portal.addFault(testCase, { path: "/api/rest/v1/web-rtc/fenn", kind: "status", status: 200,
                                        body: JSON.stringify({ "x": { status: 12, message: markup } }) });
            mouseClick(findChild(row, "takeoverButton"));
            var text = findChild(tile, "notificationText");
            tryVerify(function () { return text.text === markup; }, Portal.WAIT_MS);
            compare(text.textFormat, Text.PlainText);
            tile.clear();
        }

        function test_rows_data() {
            return [
                { tag: "ready", index: 0, status: "online-user-is-logged.png", os: "windows-online.png", shown: true,
                  active: true },
                { tag: "online without a user", index: 1, status: "online-user-not-logged.png", os: "windows-online.png",
                  shown: true, active: false },
                { tag: "takeovers off", index: 2, status: "online-user-is-logged.png", os: "windows-online.png",
                  shown: false, active: false },
                { tag: "offline mac", index: 3, status: "offline.png", os: "apple-offline.png", shown: true, active: false }
            ];
        }

        function test_rows(row) {
            var page = openPage();
            var item = rowOf(page, token(row.index));
            verify(String(findChild(item, "statusIcon").source).endsWith("/img/brander/" + row.status));
            verify(String(findChild(item, "osIcon").source).endsWith("/img/brander/" + row.os));
            compare(findChild(item, "statusIcon").status, Image.Ready);
            compare(findChild(item, "osIcon").status, Image.Ready);
            var button = findChild(item, "takeoverButton");
            compare(button.visible, row.shown);
            compare(button.enabled, row.active);
        }

        function test_takeoverButton() {
            var page = openPage();
            Portal.clearLog(testCase);
            mouseClick(findChild(rowOf(page, token(0)), "takeoverButton"));
            tryVerify(function () { return recorder.opened.length === 1; }, Portal.WAIT_MS);
            compare(recorder.opened[0].method, "openFENN");
            compare(recorder.opened[0].token, token(0));
            var button = findChild(rowOf(page, token(0)), "takeoverButton");
            verify(!button.enabled, "no second takeover while connecting");
            verify(String(findChild(rowOf(page, token(0)), "statusIcon").source).endsWith("online-session-in-progress.png"));
            // Status 1: a click on the inactive button sends nothing.
            mouseClick(findChild(rowOf(page, token(1)), "takeoverButton"));
            compare(Portal.requests(testCase, "/api/rest/v1/web-rtc/fenn").length, 1);
        }

        function test_filterAndSearch_data() {
            return [
                { tag: "all", tab: "filterAll", search: "", line: "12 devices" },
                { tag: "online", tab: "filterOnline", search: "", line: "3 devices" },
                { tag: "offline", tab: "filterOffline", search: "", line: "9 devices" },
                { tag: "search", tab: "filterAll", search: "DESK", line: "2 devices" },
                { tag: "search online", tab: "filterOnline", search: "pc-0000", line: "2 devices" },
                { tag: "nothing found", tab: "filterAll", search: "zzz", line: "No devices", empty: "No search result" }
            ];
        }

        function test_filterAndSearch(row) {
            var page = openPage();
            mouseClick(findChild(page, row.tab));
            var search = findChild(page, "deviceSearch");
            mouseClick(search);
            verify(search.activeFocus);
            for (var i = 0; i < row.search.length; ++i)
                keyClick(row.search[i]);
            compare(search.text, row.search);
            compare(findChild(page, "countLine").text, row.line);
            var empty = findChild(page, "emptyListText");
            compare(empty.visible, row.empty !== undefined);
            if (row.empty)
                compare(empty.text, row.empty);
            compare(findChild(page, "filterOnline").children[0].text, "Online  3");
        }

        function test_emptyPortal() {
            Portal.generate(testCase, { devices: 0 });
            user.login(Portal.signInMorva(testCase));
            var page = createTemporaryObject(pageComponent, root);
            var empty = findChild(page, "emptyListText");
            tryVerify(function () { return empty.visible; }, Portal.WAIT_MS);
            compare(empty.text, "No devices available");
            compare(findChild(page, "countLine").text, "No devices");
        }
    
        // The tree row showing a name, searched through the drawer's items.
        function treeRow(item, label) {
            if (item.label === label && item.visible)
                return item;
            for (var i = 0; i < item.children.length; ++i) {
                var found = treeRow(item.children[i], label);
                if (found)
                    return found;
            }
            return null;
        }

        function test_treeSelection_data() {
            return [
                { tag: "a group", company: 1, group: 1 },
                { tag: "a company", company: 2 },
                { tag: "a group, then all devices", company: 0, group: 0, thenAll: true }
            ];
        }

        // A node picked in the drawer narrows the page's list to its devices.
        function test_treeSelection(row) {
            Portal.generate(testCase, { devices: 12, otherOsDevices: 0, companies: 3, groupsPerCompany: 2 });
            world = Portal.fixture(testCase);
            user.login(Portal.signInMorva(testCase));
            var page = createTemporaryObject(pageComponent, root);
            var countLine = findChild(page, "countLine");
            var panel = findChild(page, "treePanel");
            tryVerify(function () { return countLine.text === "12 devices" && panel.structure.loaded; },
                      Portal.WAIT_MS);
            Portal.clearLog(testCase);

            mouseClick(findChild(page, "treeButton"));
            verify(panel.drawerOpen);
            var company = world.companies[row.company];
            var node = row.group === undefined ? company : company.groups[row.group];
            var expected = world.devices.filter(function (d) {
                return row.group === undefined ? d.portal.company.id === company.id : d.groupId === node.id;
            }).map(function (d) { return d.portal.mdm_token; }).sort();
            verify(expected.length > 0 && expected.length < 12, "the node holds some of the devices");
            var item = null;
            tryVerify(function () { item = treeRow(panel, node.name); return item !== null; }, 2000, node.name);
            tryVerify(function () { return item.mapToItem(page, 0, 0).x >= 0; }, 2000, "the drawer slid in");
            mouseClick(item);
            compare(panel.tree.currentData ? panel.tree.currentData.id : null, node.id, "picked in the drawer");

            var shown = function () {
                var tokens = [];
                for (var i = 0; i < DeviceListModel.rowCount(); ++i) {
                    var source = DeviceListModel.mapToSource(DeviceListModel.index(i, 0));
                    tokens.push(DeviceListModel.sourceModel.get(source.row).mdm_token);
                }
                return tokens.sort();
            };
            tryVerify(function () { return countLine.text === expected.length + " devices"; }, Portal.WAIT_MS);
            compare(shown(), expected);
            var groupRequests = Portal.requests(testCase, "/api/rest/v1/device-group/assigned-device-mdm-tokens-list");
            compare(groupRequests.length, row.group === undefined ? 0 : 1);
            if (row.group !== undefined)
                compare(groupRequests[0].query, "?id=" + node.id);
            tryVerify(function () { return !panel.drawerOpen; });
            tryVerify(function () { return findChild(panel, "treeBreadcrumb").visible; });
            compare(findChild(page, "deviceListView").mapToItem(page, 0, 0).y >= panel.y + panel.breadcrumbHeight, true,
                    "the list starts below the breadcrumb");

            if (row.thenAll) {
                mouseClick(findChild(page, "treeButton"));
                var all = findChild(panel, "allDevices");
                tryVerify(function () { return all.mapToItem(page, 0, 0).x >= 0; }, 2000, "the drawer slid in");
                mouseClick(all);
                tryVerify(function () { return countLine.text === "12 devices"; }, Portal.WAIT_MS);
            }
        }
    }
}
