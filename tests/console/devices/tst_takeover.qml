import QtQuick 2.15
import QtTest 1.15
import "../../../console/js/app.js" as App
import "../portal/PortalStandIn.js" as Portal

// Takeovers from the device collection: the row's button, the native side's
// request, and every kind of takeover-link reply.
DeviceTestCase {
    id: testCase

    name: "Takeover"

    function test_takeoverReplies_data() {
        var offline = "The target device now offline on Portal";
        return [
            { tag: "a link", opened: 1, status: 3, messages: [] },
            { tag: "empty reply", rules: [{ kind: "status", status: 200, body: "{}" }], status: 2,
              messages: ["Server return empty takeover link for Desk 1"], events: ["TAKEOVER LINK EMPTY_RESPONSE"] },
            { tag: "a link and an offline entry",
              rules: [{ kind: "patch", json: { "other": { status: 2, message: "Device is offline" } } }],
              opened: 1, status: 2, messages: [offline] },
            { tag: "reply not JSON", rules: [{ kind: "nonJson" }], status: 2,
              messages: ["Server return wrong takeover link for Desk 1"], events: ["TAKEOVER LINK BAD_RESPONSE_DATA"] },
            { tag: "reply is a list", rules: [{ kind: "status", status: 200, body: "[1]" }], status: 2,
              messages: ["Server return wrong takeover link for Desk 1"], events: ["TAKEOVER LINK BAD_RESPONSE_DATA"] },
            { tag: "not authorized", rules: [{ kind: "status", status: 401 }], status: 2,
              messages: ["You are not authorized."], logouts: 1 },
            { tag: "forbidden", rules: [{ kind: "status", status: 403 }], status: 2,
              messages: ["Permission denied on takeover Desk 1"] },
            { tag: "bad gateway", rules: [{ kind: "status", status: 502 }], status: 2,
              messages: ["Server returned error with code 502"], events: ["TAKEOVER LINK RESPONSE_CODE_502"] },
            { tag: "no connection", rules: [testCase.noConnection], status: 2, messages: [],
              events: ["TAKEOVER LINK NO_CONNECTION"] },
            { tag: "offline", takeoverStatus: 2, status: 2, messages: [offline] },
            { tag: "not found", takeoverStatus: 3, status: 2, messages: ["The target device not found"] },
            { tag: "not supported", takeoverStatus: 4, status: 2,
              messages: ["The target device does not support Remote Control. Please check Morva help guide for list of supported operating systems and agent versions"] },
            { tag: "out of scope", takeoverStatus: 5, status: 2, messages: ["The target device not supported"] },
            { tag: "restricted", takeoverStatus: 6, status: 2,
              messages: ["Administrator has restricted your access to the device"] },
            { tag: "disabled", takeoverStatus: 7, status: 2,
              messages: ["Remote Control is currently disabled by portal administrator"] },
            { tag: "unknown refusal", takeoverStatus: 9, status: 2, messages: ["Takeover refused (9)"] },
            { tag: "refusal without a message",
              rules: [{ kind: "status", status: 200, body: "{\"x\":{\"status\":11}}" }], status: 2,
              messages: ["Problems on generate takeover link for device"] }
        ];
    }

    function test_takeoverReplies(row) {
        prepare(12);
        var token = device(0).mdm_token;
        if (row.takeoverStatus)
            Portal.admin(testCase, "PATCH", "/devices/" + token, { takeoverStatus: row.takeoverStatus });
        addFaults(testCase.fennPath, row.rules);
        var collection = loadedCollection(12);
        DeviceListModel.updateCurrentStatus(token, 2);
        collection.takeOver(collection.deviceByToken(token));
        compare(statusOf(collection, token), 3, "connecting while the link is asked for");
        tryVerify(function () { return statusOf(collection, token) === row.status && recorder.opened.length === (row.opened || 0)
                                       && recorder.messages.length === row.messages.length
                                       && recorder.errors().length === (row.events || []).length; }, Portal.WAIT_MS);
        // One request (sent again by Qt only when its connection closed).
        var bodies = Portal.bodies(testCase, testCase.fennPath);
        verify(bodies.length === 1 || (row.rules && row.rules[0].kind === "reset"), bodies.length);
        bodies.forEach(function (body) { compare(body, { mdmTokens: [token] }); });
        compare(recorder.messages, row.messages);
        compare(recorder.errors(), row.events || []);
        compare(user.logouts, row.logouts || 0);
        if (row.opened) {
            compare(recorder.opened[0].method, "openFENN");
            compare(recorder.opened[0].token, token);
            var links = Portal.admin(testCase, "GET", "/links");
            compare(recorder.opened[0].link, links[links.length - 1].link);
        }
    }

    function test_buttonOnlyForReadyDevices_data() {
        return [
            { tag: "online without a user", status: 1 },
            { tag: "offline", status: 0 },
            { tag: "connecting", status: 3 },
            { tag: "in a session", status: 4 },
            { tag: "ready but takeovers off", status: 2, takeoverOff: true }
        ];
    }

    function test_buttonOnlyForReadyDevices(row) {
        prepare(12);
        var token = device(0).mdm_token;
        if (row.takeoverOff)
            Portal.admin(testCase, "PATCH", "/devices/" + token, { portal: { takeover_enable: false } });
        var collection = loadedCollection(12);
        DeviceListModel.updateCurrentStatus(token, row.status);
        collection.takeOver(collection.deviceByToken(token));
        compare(statusOf(collection, token), row.status);
        // A request sent now would reach the stand-in before this one is answered.
        compare(Portal.requests(testCase, testCase.fennPath), []);
    }

    function test_runTakeover_data() {
        return [
            { tag: "unknown device", index: -1, type: "", messages: ["The target device not found"] },
            { tag: "newer viewer by the device", index: 0, type: "", path: "qel", method: "openQEL" },
            { tag: "device without the newer viewer", index: 2, type: "", path: "fenn", method: "openFENN" },
            { tag: "older viewer only", index: 0, type: "", vncOnly: true, path: "fenn", method: "openFENN" },
            { tag: "type 1", index: 2, type: "1", path: "qel", method: "openQEL" },
            { tag: "type 0", index: 0, type: "0", path: "fenn", method: "openFENN" },
            { tag: "type that is no number", index: 0, type: "qel", path: "fenn", method: "openFENN" },
            { tag: "unknown device with a type", index: -1, type: "1", messages: ["The target device not found"] },
            { tag: "refused while online without a user", index: 0, type: "0", path: "fenn", status: 1,
              takeoverStatus: 2, messages: ["The target device now offline on Portal"] }
        ];
    }

    function test_runTakeover(row) {
        prepare(12);
        var target = row.index >= 0 ? device(row.index) : null;
        if (row.takeoverStatus)
            Portal.admin(testCase, "PATCH", "/devices/" + target.mdm_token, { takeoverStatus: row.takeoverStatus });
        var collection = loadedCollection(12);
        App.takeOverVncOnly = row.vncOnly === true;
        if (target)
            DeviceListModel.updateCurrentStatus(target.mdm_token, row.status === undefined ? 2 : row.status);
        var token = target ? target.mdm_token : "0123456789abcdef0123456789abcdef";
        recorder.events.needRunTakeover(token, row.type);
        var messages = row.messages || [];
        var opened = row.method ? 1 : 0;
        tryVerify(function () { return recorder.messages.length === messages.length && recorder.opened.length === opened; },
                  Portal.WAIT_MS);
        compare(recorder.messages, messages);
        var fenn = Portal.bodies(testCase, testCase.fennPath);
        var qel = Portal.bodies(testCase, testCase.qelPath);
        compare(fenn, row.path === "fenn" ? [{ mdmTokens: [token] }] : []);
        compare(qel, row.path === "qel" ? [{ deviceIds: [target.id] }] : []);
        if (opened) {
            compare(recorder.opened[0].method, row.method);
            compare(recorder.opened[0].token, token);
        }
        if (target)
            compare(statusOf(collection, token), row.status === undefined ? 2 : row.status,
                    "a takeover the native side asked for leaves the row's status alone");
    }
}
