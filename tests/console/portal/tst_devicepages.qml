import QtQuick 2.15
import QtTest 1.15
import "../../../console/services"
import "../../../console/js/app.js" as App
import "../../../console/js/ApiWorkers.js" as Workers
import "PortalStandIn.js" as Portal

// Device pages loaded one after another from the portal stand-in.
TestCase {
    id: testCase

    name: "DevicePages"

    property var chunks: []
    property var finished: null

    Api {
        id: api
    }

    SignedInUser {
        id: user
    }

    function signIn(identity) {
        user.logouts = 0;
        user.login(identity);
        App.user = user;
    }

    function onChunk(result, reply, text) {
        var count = Workers.recordCount(reply);
        if (result.status === App.RESULT.SUCCESS)
            compare(JSON.parse(text).data.length, count, "the page's text as received");
        chunks.push({ result: result, count: count });
    }

    function onDone(errors, pageCount, complete) {
        finished = { errors: errors, pageCount: pageCount, complete: complete };
    }

    // A world of the given number of devices, signed in, with empty log and rules.
    function prepare(devices, rules) {
        Portal.generate(testCase, { devices: devices, otherOsDevices: 3 });
        signIn(Portal.signInMorva(testCase));
        Portal.clearLog(testCase);
        (rules || []).forEach(function (rule) {
            rule.path = Portal.LOAD;
            Portal.addFault(testCase, rule);
        });
        chunks = [];
        finished = null;
    }

    function loadAll() {
        api.getDevicesInfoChunks(onChunk, onDone);
        tryVerify(function () { return finished !== null; }, Portal.WAIT_MS);
        return Portal.bodies(testCase, Portal.LOAD);
    }

    // The devices of the pages that loaded.
    function loaded() {
        return chunks.reduce(function (sum, chunk) {
            return sum + (chunk.result.status === App.RESULT.SUCCESS ? chunk.count : 0);
        }, 0);
    }

    function test_allDevices_data() {
        return [
            { tag: "6000 devices", devices: 6000, requests: 3 },
            { tag: "5999 devices", devices: 5999, requests: 2 },
            { tag: "6001 devices", devices: 6001, requests: 3 },
            { tag: "no devices", devices: 0, requests: 1 }
        ];
    }

    function test_allDevices(row) {
        prepare(row.devices);
        var bodies = loadAll();
        compare(bodies.length, row.requests);
        bodies.forEach(function (body, page) {
            compare(body.search.pagination, { pageSize: 3000, currentPage: page, settings: {} });
            compare(body.search.attributes, { os_type: { type: "in:enum", value: ["3", "4"] } });
            compare(body.search.sort, { id: "desc" });
        });
        compare(finished.pageCount, row.requests);
        compare(finished.errors, {});
        compare(finished.complete, true);
        compare(chunks.length, row.requests);
        compare(loaded(), row.devices);
    }

    // complete: whether the load reached its last page, the first short one.
    function test_failures_data() {
        var E = App.ERROR_RESPONSE;
        // Entries none of which the device list takes: no object with a token.
        var unreadable = [1, "dev-1", null, [], {}, { id: 7 }, { mdm_token: "" }, { mdm_token: 5 }];
        return [
            { tag: "first page fails", devices: 6000, rules: [{ kind: "status", status: 500 }],
              requests: 1, pageCount: 1, errors: { 0: 500 }, loaded: 0, complete: false },
            { tag: "first page forbidden", devices: 6000, rules: [{ kind: "status", status: 403 }],
              requests: 1, pageCount: 1, errors: { 0: E.FORBIDDEN }, loaded: 0, complete: false },
            { tag: "one later page fails, the rest load", devices: 9000,
              rules: [{ kind: "status", status: 503, fromPage: 1 }],
              requests: 4, pageCount: 4, errors: { 1: 503 }, loaded: 6000, complete: true },
            { tag: "every later page fails: up to the item count", devices: 6000,
              rules: [{ kind: "status", status: 503, fromPage: 1, times: 0 }],
              requests: 3, pageCount: 3, errors: { 1: 503, 2: 503 }, loaded: 3000, complete: false },
            { tag: "4000 devices, page 1 fails: no third request", devices: 4000,
              rules: [{ kind: "status", status: 500, fromPage: 1, times: 0 }],
              requests: 2, pageCount: 2, errors: { 1: 500 }, loaded: 3000, complete: false },
            { tag: "every later page fails: three in a row", devices: 6000,
              rules: [{ kind: "patch", json: { pagination: { itemCount: 1000000 } } },
                      { kind: "status", status: 503, fromPage: 1, times: 0 }],
              requests: 4, pageCount: 4, errors: { 1: 503, 2: 503, 3: 503 }, loaded: 3000, complete: false },
            { tag: "a page without data", devices: 9000, rules: [{ kind: "patch", json: { data: null }, fromPage: 1 }],
              requests: 2, pageCount: 2, errors: { 1: E.BAD_DATA }, loaded: 3000, complete: false },
            { tag: "full pages past the item count", devices: 9000,
              rules: [{ kind: "patch", json: { pagination: { itemCount: 3000 } } }],
              requests: 2, pageCount: 2, errors: {}, loaded: 6000, complete: false },
            { tag: "4000 items said, page 1 full: two requests", devices: 6000,
              rules: [{ kind: "patch", json: { pagination: { itemCount: 4000 } } }],
              requests: 2, pageCount: 2, errors: {}, loaded: 6000, complete: false },
            { tag: "no items said, a full page", devices: 3000,
              rules: [{ kind: "patch", json: { pagination: { itemCount: 0 } } }],
              requests: 1, pageCount: 1, errors: {}, loaded: 3000, complete: false },
            { tag: "401 on a later page", devices: 9000, rules: [{ kind: "status", status: 401, fromPage: 1, times: 0 }],
              requests: 2, pageCount: 2, errors: { 1: E.NOT_AUTHORIZED }, loaded: 3000, logouts: 1, complete: false },
            { tag: "first page larger than asked for", devices: 4000, rules: [{ kind: "pageSize", pageSize: 4000 }],
              requests: 1, pageCount: 1, errors: { 0: E.BAD_DATA }, loaded: 0, complete: false },
            { tag: "later page larger than asked for", devices: 9000,
              rules: [{ kind: "pageSize", pageSize: 3500, fromPage: 1, times: 0 }],
              requests: 2, pageCount: 2, errors: { 1: E.BAD_DATA }, loaded: 3000, complete: false },
            { tag: "first page of devices none of which can be read", devices: 6000,
              rules: [{ kind: "patch", json: { data: unreadable } }],
              requests: 1, pageCount: 1, errors: { 0: E.BAD_DATA }, loaded: 0, complete: false },
            { tag: "later page of devices none of which can be read", devices: 9000,
              rules: [{ kind: "patch", json: { data: unreadable }, fromPage: 1 }],
              requests: 4, pageCount: 4, errors: { 1: E.BAD_DATA }, loaded: 6000, complete: true },
            { tag: "every later page of devices none of which can be read", devices: 6000,
              rules: [{ kind: "patch", json: { pagination: { itemCount: 1000000 } } },
                      { kind: "patch", json: { data: unreadable }, fromPage: 1, times: 0 }],
              requests: 4, pageCount: 4, errors: { 1: E.BAD_DATA, 2: E.BAD_DATA, 3: E.BAD_DATA }, loaded: 3000,
              complete: false },
            { tag: "a page of some devices that can be read", devices: 6000,
              rules: [{ kind: "patch", json: { data: unreadable.concat([{ mdm_token: "t" }]) }, fromPage: 1 }],
              requests: 2, pageCount: 2, errors: {}, loaded: 3000 + unreadable.length + 1, complete: true },
            { tag: "an empty page", devices: 6000, rules: [{ kind: "patch", json: { data: [] } }],
              requests: 1, pageCount: 1, errors: {}, loaded: 0, complete: true }
        ];
    }

    function test_failures(row) {
        prepare(row.devices, row.rules);
        var bodies = loadAll();
        compare(bodies.length, row.requests);
        bodies.forEach(function (body, page) { compare(body.search.pagination.currentPage, page); });
        compare(finished.pageCount, row.pageCount);
        compare(finished.errors, row.errors);
        compare(finished.complete, row.complete);
        compare(chunks.length, row.requests, "every page's result reaches the caller");
        compare(loaded(), row.loaded);
        compare(user.logouts, row.logouts || 0);
    }

    // The merged loads by company or group: pages of 2000, one reply of all
    // devices that loaded, SUCCESS only when every page did; otherwise the
    // code and text of the first page that failed.
    function test_merged_data() {
        return [
            { tag: "companies", load: function (ids, cb) { api.getCompaniesDevices(ids, cb); }, by: "companies",
              rules: [], requests: 3, status: App.RESULT.SUCCESS, code: 200, loaded: 4000 },
            { tag: "groups", load: function (ids, cb) { api.getGroupsDevicesInfo(ids, cb); }, by: "groups",
              rules: [], requests: 3, status: App.RESULT.SUCCESS, code: 200, loaded: 4000 },
            { tag: "companies, a later page fails", load: function (ids, cb) { api.getCompaniesDevices(ids, cb); },
              by: "companies", rules: [{ kind: "status", status: 500, fromPage: 1 }], requests: 3,
              status: App.RESULT.ERROR, code: 500, errText: "Server returned error with code 500", loaded: 2000 },
            { tag: "groups, the first page fails", load: function (ids, cb) { api.getGroupsDevicesInfo(ids, cb); },
              by: "groups", rules: [{ kind: "empty" }], requests: 1,
              status: App.RESULT.ERROR, code: App.ERROR_RESPONSE.EMPTY, loaded: 0 },
            { tag: "companies, the item count falls short", load: function (ids, cb) { api.getCompaniesDevices(ids, cb); },
              by: "companies", rules: [{ kind: "patch", json: { pagination: { itemCount: 2000 } } }], requests: 2,
              status: App.RESULT.ERROR, code: App.ERROR_RESPONSE.BAD_DATA, loaded: 4000 },
            { tag: "groups, a page larger than asked for", load: function (ids, cb) { api.getGroupsDevicesInfo(ids, cb); },
              by: "groups", rules: [{ kind: "pageSize", pageSize: 4000 }], requests: 1,
              status: App.RESULT.ERROR, code: App.ERROR_RESPONSE.BAD_DATA, loaded: 0 },
            { tag: "companies, a later page of devices none of which can be read",
              load: function (ids, cb) { api.getCompaniesDevices(ids, cb); }, by: "companies",
              rules: [{ kind: "patch", json: { data: [{ id: 1 }, { mdm_token: 2 }] }, fromPage: 1 }], requests: 3,
              status: App.RESULT.ERROR, code: App.ERROR_RESPONSE.BAD_DATA, loaded: 2000 }
        ];
    }

    function test_merged(row) {
        prepare(4000, row.rules);
        // Every device of the world belongs to one of its companies and to one of their groups.
        var world = Portal.fixture(testCase);
        var ids = row.by === "companies"
            ? world.companies.map(function (c) { return c.id; })
            : world.companies.reduce(function (all, c) {
                return all.concat(c.groups.map(function (g) { return g.id; }));
            }, []);
        var answer = null;
        row.load(ids, function (result, reply) { answer = { result: result, reply: reply }; });
        tryVerify(function () { return answer !== null; }, Portal.WAIT_MS);
        var bodies = Portal.bodies(testCase, Portal.LOAD);
        compare(bodies.length, row.requests);
        var filter = row.by === "companies"
            ? { companies: { value: ids, type: "in:int", alias: "companyIds" } }
            : { groupIds: { alias: "groupIds", type: "in:int", value: ids } };
        filter.os_type = { type: "in:enum", value: ["3", "4"] };
        bodies.forEach(function (body, page) {
            compare(body.search.pagination.pageSize, 2000);
            compare(body.search.pagination.currentPage, page);
            compare(body.search.attributes, filter);
        });
        compare(answer.result.status, row.status);
        compare(answer.result.code, row.code);
        compare(answer.result.errText, row.errText);
        compare(answer.reply.status, "SUCCESS");
        compare(answer.reply.data.length, row.loaded);
    }

    function test_groupChunks() {
        prepare(30);
        var world = Portal.fixture(testCase);
        var group = world.companies[0].groups[0].id;
        api.getGroupsDevicesInfoChunks([group], onChunk, onDone);
        tryVerify(function () { return finished !== null; }, Portal.WAIT_MS);
        var bodies = Portal.bodies(testCase, Portal.LOAD);
        compare(bodies.length, 1);
        compare(bodies[0].search.attributes.groupIds.value, [group]);
        compare(bodies[0].search.pagination.pageSize, 2000);
        var inGroup = world.devices.filter(function (d) {
            return d.groupId === group && (d.portal.os_type === 3 || d.portal.os_type === 4);
        }).length;
        verify(inGroup > 0);
        compare(loaded(), inGroup);
        compare(finished.pageCount, 1);
    }
}
