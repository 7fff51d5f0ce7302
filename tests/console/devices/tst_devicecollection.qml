import QtQuick 2.15
import QtTest 1.15
import "../../../console/js/app.js" as App
import "../portal/PortalStandIn.js" as Portal

// The device collection's loads, counts, group selection and device events.
DeviceTestCase {
    id: testCase

    name: "DeviceCollection"

    // Entries of a device page that the list cannot take: none is an object
    // with a device token.
    readonly property var unreadableDevices: [1, "dev-1", null, [], {}, { id: 7, name: "No token" },
                                               { mdm_token: "" }, { mdm_token: 5 }, { mdm_token: null }]

    function test_loadErrors_data() {
        return [
            { tag: "first page forbidden", rules: [{ kind: "status", status: 403 }],
              text: "Load device list permission denied", shortcutText: "Load device list error: permission denied" },
            { tag: "first page server error", rules: [{ kind: "status", status: 500 }],
              text: "Server returned error with code 500", shortcutText: "Load device list error: code 500",
              event: "DEVICE LIST RESPONSE_CODE_500" },
            { tag: "first page not JSON", rules: [{ kind: "nonJson" }],
              text: "Load device list error: wrong response data",
              shortcutText: "Load device list error: wrong response data", event: "DEVICE LIST BAD_RESPONSE_DATA" },
            { tag: "first page empty", rules: [{ kind: "empty" }], text: "Load device list error: empty response data",
              shortcutText: "Load device list error: empty response data", event: "DEVICE LIST EMPTY_RESPONSE" },
            { tag: "no connection", rules: [testCase.noConnection], text: "Connection problems on load device list",
              shortcutText: "Connection problems on load device list", event: "DEVICE LIST NO_CONNECTION" },
            { tag: "not authorized", rules: [{ kind: "status", status: 401 }], text: "You are not authorized.",
              shortcutText: "You are not authorized.", logouts: 1 },
            { tag: "a later page fails", devices: 3001, rules: [{ kind: "status", status: 500, fromPage: 1 }],
              text: "Not all devices loaded", shortcutText: "Not all devices loaded", loaded: 3000,
              event: "DEVICE LIST RESPONSE_CODE_500" },
            { tag: "4000 devices, page 1 fails", devices: 4000,
              rules: [{ kind: "status", status: 500, fromPage: 1, times: 0 }], requests: 2,
              text: "Not all devices loaded", shortcutText: "Not all devices loaded", loaded: 3000,
              event: "DEVICE LIST RESPONSE_CODE_500" },
            { tag: "the item count falls short of the devices", devices: 9000,
              rules: [{ kind: "patch", json: { pagination: { itemCount: 3000 } } }], requests: 2,
              text: "Not all devices loaded", shortcutText: "Not all devices loaded", loaded: 6000 },
            { tag: "4000 items said, page 1 full", devices: 6000,
              rules: [{ kind: "patch", json: { pagination: { itemCount: 4000 } } }], requests: 2,
              text: "Not all devices loaded", shortcutText: "Not all devices loaded", loaded: 6000 },
            { tag: "a page without data", devices: 3001, rules: [{ kind: "patch", json: { data: null }, fromPage: 1 }],
              requests: 2, text: "Not all devices loaded", shortcutText: "Not all devices loaded", loaded: 3000,
              event: "DEVICE LIST BAD_RESPONSE_DATA" },
            // The list the console had stays as it was.
            { tag: "first page larger than asked for", devices: 4000, rules: [{ kind: "pageSize", pageSize: 4000 }],
              requests: 1, text: "Load device list error: wrong response data",
              shortcutText: "Load device list error: wrong response data", loaded: 1, event: "DEVICE LIST BAD_RESPONSE_DATA" },
            { tag: "later page larger than asked for", devices: 9000,
              rules: [{ kind: "pageSize", pageSize: 4000, fromPage: 1, times: 0 }], requests: 2,
              text: "Not all devices loaded", shortcutText: "Not all devices loaded", loaded: 3000,
              event: "DEVICE LIST BAD_RESPONSE_DATA" },
            { tag: "first page of devices none of which can be read",
              rules: [{ kind: "patch", json: { data: testCase.unreadableDevices } }], requests: 1,
              text: "Load device list error: wrong response data",
              shortcutText: "Load device list error: wrong response data", loaded: 1,
              event: "DEVICE LIST BAD_RESPONSE_DATA" },
            // The pages around it still load.
            { tag: "later page of devices none of which can be read", devices: 9000,
              rules: [{ kind: "patch", json: { data: testCase.unreadableDevices }, fromPage: 1 }], requests: 4,
              text: "Not all devices loaded", shortcutText: "Not all devices loaded", loaded: 6000,
              event: "DEVICE LIST BAD_RESPONSE_DATA" }
        ];
    }

    function test_loadErrors(row) {
        var loads = [{ run: "loadNew", text: row.text, events: [] },
                     { run: "load", text: row.shortcutText, events: row.event ? [row.event] : [] }];
        loads.forEach(function (load) {
            prepare(row.devices || 12);
            recorder.reset();
            addFaults(Portal.LOAD, row.rules);
            DeviceListModel.setListData(JSON.stringify({ data: [{ id: 1, name: "before", mdm_token: "before" }] }));
            var collection = createTemporaryObject(collectionComponent, testCase);
            collection[load.run]();
            tryVerify(function () { return recorder.messages.length > 0; }, Portal.WAIT_MS, load.run);
            compare(recorder.messages, [load.text], load.run + ": one message per load");
            verify(!collection.loading);
            compare(recorder.errors(), load.events, load.run);
            compare(user.logouts, row.logouts || 0, load.run);
            if (row.loaded !== undefined)
                compare(collection.count, row.loaded, load.run);
            if (row.requests !== undefined)
                compare(Portal.requests(testCase, Portal.LOAD).length, row.requests, load.run);
            Portal.clearFaults(testCase);
        });
    }

    function test_loads_data() {
        return [
            { tag: "no devices", devices: 0, line: "No devices", pages: 1 },
            { tag: "one device", devices: 1, line: "1 device", pages: 1 },
            { tag: "twelve devices", devices: 12, line: "12 devices", pages: 1 },
            { tag: "two pages", devices: 3001, line: "3001 devices", pages: 2 }
        ];
    }

    function test_loads(row) {
        ["loadNew", "load"].forEach(function (run) {
            prepare(row.devices);
            recorder.reset();
            // A device that is no longer in the portal's list leaves it.
            DeviceListModel.setListData(JSON.stringify({ data: [{ id: 1, name: "gone", mdm_token: "gone" }] }));
            var collection = createTemporaryObject(collectionComponent, testCase);
            collection[run]();
            verify(collection.loading);
            compare(collection.getInformationForList(), "Loading");
            tryVerify(function () { return !collection.loading && Portal.requests(testCase, Portal.LOAD).length === row.pages
                                           && collection.count === row.devices; }, Portal.WAIT_MS, run);
            compare(collection.currentCount, row.devices, run);
            compare(collection.offlineCount, row.devices, run);
            compare(collection.onlineCount, 0, run);
            compare(collection.getInformationForList(), row.line, run);
            compare(recorder.messages, [], run);
            if (run === "load") {
                var loaded = recorder.telemetry.filter(function (e) { return e.name === "DEVICE LIST"; });
                compare(loaded.length, row.pages);
                compare(loaded[0].message, "Loaded");
                compare(loaded[0].data, { co_1label: "count", co_1: row.devices });
            }
        });
    }

    function test_counts() {
        prepare(12);
        var collection = loadedCollection(12);
        DeviceListModel.updateCurrentStatus(device(0).mdm_token, 2);
        DeviceListModel.updateCurrentStatus(device(1).mdm_token, 1);
        compare([collection.count, collection.onlineCount, collection.offlineCount], [12, 2, 10]);
        collection.setFilterMode(1);
        compare(collection.currentCount, 2);
        collection.setDeviceNameFilter("desk");
        compare(collection.currentCount, 1, "Desk 1 is online, Desk 6 and Desk 11 are not");
        compare([collection.count, collection.onlineCount, collection.offlineCount], [12, 2, 10],
                "the counts ignore the filters");
        collection.setFilterMode(2);
        compare(collection.currentCount, 2);
        DeviceListModel.updateCurrentStatus(device(1).mdm_token, 0);
        compare(collection.offlineCount, 11, "a status change is counted at once");
    }

    function test_groupSelection_data() {
        return [
            { tag: "all devices", node: null, count: 12 },
            { tag: "a company", node: { id: 1, nodeType: 1, name: "Acme" }, count: 4 },
            { tag: "a group", node: { id: 101, nodeType: 2, name: "Acme Office" }, count: 2, cleared: 1 },
            { tag: "group request fails", node: { id: 101, nodeType: 2 }, rules: [{ kind: "status", status: 500 }],
              count: 0, messages: ["Connection problems on get Group devices list"] },
            { tag: "group out of reach", node: { id: 999, nodeType: 2 }, count: 0,
              messages: ["Connection problems on get Group devices list"] },
            { tag: "group reply without data", node: { id: 101, nodeType: 2 },
              rules: [{ kind: "patch", json: { data: null } }], count: 0,
              messages: ["Connection problems on get Group devices list"] },
            { tag: "group without connection", node: { id: 101, nodeType: 2 }, rules: [testCase.noConnection], count: 0,
              messages: ["Connection problems on get Group devices list"] }
        ];
    }

    function test_groupSelection(row) {
        prepare(12);
        addFaults(testCase.groupPath, row.rules);
        var collection = loadedCollection(12);
        // A company chosen before does not narrow a group's list.
        collection.filterByStructure({ id: 2, nodeType: 1 });
        compare(collection.currentCount, 4);
        collection.filterByStructure(row.node);
        tryVerify(function () { return !collection.loading && collection.currentCount === row.count
                                       && recorder.messages.length === (row.messages || []).length; }, Portal.WAIT_MS);
        compare(recorder.messages, row.messages || []);
        compare(recorder.cleared, row.cleared || 0);
        compare(collection.count, 12);
        if (row.node && row.node.nodeType === 2)
            compare(Portal.requests(testCase, testCase.groupPath)[0].query, "?id=" + row.node.id);
    }

    // The names of the devices the filters let through, sorted.
    function shownNames() {
        var names = [];
        for (var row = 0; row < DeviceListModel.rowCount(); ++row)
            names.push(DeviceListModel.data(DeviceListModel.index(row, 0)));
        return names.sort();
    }

    function namesOf(filter) {
        return world.devices.filter(function (d) { return filter(d); }).map(function (d) {
            return d.portal.friendly_name || d.portal.name;
        }).sort();
    }

    // The first group's reply is held back until the next selection has been
    // answered: the selection made last decides what the list shows, whichever
    // reply comes last.
    function test_latestSelectionWins_data() {
        return [
            { tag: "a company after a group", then: { id: 2, nodeType: 1 },
              shown: function (d) { return d.portal.company.id === 2; } },
            { tag: "all devices after a group", then: null, shown: function (d) { return true; } },
            { tag: "another group after a group", then: { id: 102, nodeType: 2 },
              shown: function (d) { return d.groupId === 102; }, cleared: 1 },
            { tag: "a company after a failing group", rules: [{ kind: "status", status: 500 }],
              then: { id: 3, nodeType: 1 }, shown: function (d) { return d.portal.company.id === 3; } },
            { tag: "the same group again", then: { id: 101, nodeType: 2 },
              shown: function (d) { return d.groupId === 101; }, cleared: 1 }
        ];
    }

    function test_latestSelectionWins(row) {
        prepare(12);
        addFaults(testCase.groupPath, row.rules);
        var collection = loadedCollection(12);
        // The group ids in the order their replies reached the collection.
        var answered = [];
        var requests = 0;
        var held = null;
        var laterAnswered = false;
        function releaseHeld() {
            if (held && laterAnswered) {
                var deliver = held;
                held = null;
                deliver();
            }
        }
        App.api = {
            getGroupDevicesTokens: function (id, cb) {
                var first = requests++ === 0;
                api.getGroupDevicesTokens(id, function (result, reply, http) {
                    var deliver = function () {
                        cb(result, reply, http);
                        answered.push(id);
                    };
                    if (first) {
                        held = deliver;
                    } else {
                        deliver();
                        laterAnswered = true;
                    }
                    releaseHeld();
                });
            }
        };
        collection.filterByStructure({ id: 101, nodeType: 2 });
        collection.filterByStructure(row.then);
        var replies = row.then && row.then.nodeType === 2 ? 2 : 1;
        if (replies === 1) {
            // Applied at once: nothing to wait for.
            laterAnswered = true;
            releaseHeld();
        }
        tryVerify(function () { return answered.length === replies; }, Portal.WAIT_MS, "group replies");
        compare(answered[answered.length - 1], 101, "the first selection's reply came last");
        compare(shownNames(), namesOf(row.shown));
        compare(collection.currentCount, namesOf(row.shown).length);
        verify(!collection.loading);
        compare(recorder.messages, []);
        compare(recorder.cleared, row.cleared || 0);
    }

    function test_deviceEvents_data() {
        return [
            { tag: "a renamed device", rename: true, count: 12 },
            { tag: "a device gone from the portal", gone: true, count: 11 },
            { tag: "the request fails", rules: [{ kind: "status", status: 500 }], rename: true, count: 12, kept: true }
        ];
    }

    function test_deviceEvents(row) {
        prepare(12);
        var collection = loadedCollection(12);
        var token = device(4).mdm_token;
        if (row.rename)
            Portal.admin(testCase, "PATCH", "/devices/" + token, { portal: { name: "Renamed" } });
        if (row.gone)
            Portal.admin(testCase, "PATCH", "/devices/" + token, { portal: { company: { id: 99, name: "Elsewhere" } } });
        addFaults(Portal.BULK, row.rules);
        var status = null;
        collection.updateDevicesByTokens([token], function (result) { status = result.status; });
        tryVerify(function () { return status !== null; }, Portal.WAIT_MS);
        compare(status, row.rules ? App.RESULT.ERROR : App.RESULT.SUCCESS);
        compare(collection.count, row.count);
        compare(recorder.messages, [], "device events fail silently");
        if (row.rename)
            compare(collection.deviceByToken(token).name, row.kept ? device(4).name : "Renamed");
    }
}
