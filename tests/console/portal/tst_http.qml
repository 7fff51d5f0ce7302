import QtQuick 2.15
import QtTest 1.15
import "../../../console/services"
import "../../../console/js/app.js" as App
import "PortalStandIn.js" as Portal

// Requests and reply shaping against the portal stand-in.
TestCase {
    id: testCase

    name: "PortalHttp"

    property var calls: []

    function record(result, data) {
        calls.push({ result: result, data: data });
    }

    function waitForCalls(count) {
        tryVerify(function () { return calls.length >= count; }, Portal.WAIT_MS);
    }

    function init() {
        Portal.reset(testCase);
        signIn(Portal.signInMorva(testCase));
        Portal.clearLog(testCase);
        calls = [];
    }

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

    function test_shaping_data() {
        var R = App.RESULT;
        var E = App.ERROR_RESPONSE;
        return [
            { tag: "200 JSON", rules: [], status: R.SUCCESS, code: 200, nodes: true },
            { tag: "200 not JSON", rules: [{ kind: "nonJson" }], status: R.ERROR, code: E.BAD_DATA },
            { tag: "200 JSON that is no object", rules: [{ kind: "status", status: 200, body: "null" }],
              status: R.ERROR, code: E.BAD_DATA },
            { tag: "200 nested a million deep", rules: [{ kind: "status", status: 200,
                                                          body: "[".repeat(1000000) + "]".repeat(1000000) }],
              status: R.ERROR, code: E.BAD_DATA },
            { tag: "200 without treeNodes", rules: [{ kind: "patch", json: { treeNodes: null } }],
              status: R.ERROR, code: E.BAD_DATA },
            { tag: "200 empty", rules: [{ kind: "empty" }], status: R.ERROR, code: E.EMPTY },
            // Qt sends a request once more when a kept-alive connection closes
            // before the answer: the portal resets every one.
            { tag: "0: connection reset", rules: [{ kind: "reset", times: 0 }], status: R.ERROR,
              code: E.NO_CONNECTION, errText: "Can't connect to API server", resent: true },
            { tag: "401 logs out", rules: [{ kind: "status", status: 401 }], status: R.BAD, code: E.NOT_AUTHORIZED,
              errText: "Not authorized", logouts: 1 },
            { tag: "403", rules: [{ kind: "status", status: 403 }], status: R.BAD, code: E.FORBIDDEN,
              errText: "Permission denied" },
            { tag: "502", rules: [{ kind: "status", status: 502 }], status: R.ERROR, code: 502,
              errText: "Server returned error with code 502" },
            { tag: "500 with a JSON body", rules: [{ kind: "status", status: 500, body: "{\"treeNodes\":[]}" }],
              status: R.ERROR, code: 500, errText: "Server returned error with code 500" }
        ];
    }

    function test_shaping(row) {
        row.rules.forEach(function (rule) {
            rule.path = Portal.TREE;
            Portal.addFault(testCase, rule);
        });
        api.getStructure(record);
        waitForCalls(1);
        var result = calls[0].result;
        compare(result.status, row.status);
        compare(result.code, row.code);
        compare(result.errText, row.errText);
        compare(user.logouts, row.logouts || 0);
        if (row.nodes) {
            verify(Array.isArray(calls[0].data));
            verify(calls[0].data.length > 0);
        } else {
            compare(calls[0].data, undefined);
        }
        if (!row.resent)
            compare(Portal.requests(testCase, Portal.TREE).length, 1, "no retry");
    }

    // Calls that fail with 401 while the user is already logged out do not
    // log out again.
    function test_oneLogoutForManyRejectedCalls() {
        Portal.addFault(testCase, { path: Portal.TREE, kind: "status", status: 401, times: 0 });
        api.getStructure(record);
        api.getStructure(record);
        waitForCalls(2);
        compare(user.logouts, 1);
    }

    // What goes on the wire for each request function.
    function test_headers_data() {
        return [
            { tag: "request: form by default", call: function (ok) {
                App.Http.request("POST", probe("request"), "a=1", ok, ok);
            }, path: "request", headers: { "content-type": "application/x-www-form-urlencoded" },
              absent: ["x-auth-type", "x-requested-with"], body: "a=1" },
            { tag: "request: own content type and X-Requested-With", call: function (ok) {
                App.Http.request("POST", probe("request2"), { email: "e" }, ok, ok,
                             { ContentType: "application/json", XRequestedWith: "XMLHttpRequest" });
            }, path: "request2", headers: { "content-type": "application/json", "x-requested-with": "XMLHttpRequest" },
              body: "{\"email\":\"e\"}" },
            { tag: "morva: defaults", call: function (ok) {
                App.Http.morva("POST", probe("morva"), undefined, { auth: { ssoToken: "tok" } }, ok, ok);
            }, path: "morva", headers: { "content-type": "application/json", "x-requested-with": "XMLHttpRequest",
                                         "x-auth-type": "2", "x-auth-token": "tok" }, body: "{}" },
            { tag: "morva: form body, type 1", call: function (ok) {
                App.Http.morva("POST", probe("morva2"), "page-size=200",
                           { ContentType: "application/x-www-form-urlencoded", auth: { ssoToken: "t", type: 1 } }, ok, ok);
            }, path: "morva2", headers: { "content-type": "application/x-www-form-urlencoded", "x-auth-type": "1" },
              body: "page-size=200" },
            { tag: "requestAuth", call: function (ok) {
                App.Http.requestAuth("GET", probe("auth"), undefined, ok, ok);
            }, path: "auth", headers: { "x-auth-type": "2", "x-requested-with": "XMLHttpRequest" }, body: "" },
            { tag: "requestAuthMorva", call: function (ok) {
                App.Http.requestAuthMorva("GET", probe("authMorva"), undefined, ok, ok);
            }, path: "authMorva", headers: { "x-auth-type": "1", "x-requested-with": "XMLHttpRequest" }, body: "" },
            { tag: "requestMorva", call: function (ok) {
                App.Http.requestMorva("POST", probe("morvaLogin"), { username: "u" }, ok, ok);
            }, path: "morvaLogin", headers: { "x-auth-type": "1", "content-type": "application/json" },
              absent: ["x-requested-with"], body: "{\"username\":\"u\"}" }
        ];
    }

    function probe(name) {
        return "https://acme.morva.test/api/rest/v1/probe/" + name;
    }

    function test_headers(row) {
        var replies = [];
        row.call(function (reply) { replies.push(reply); });
        tryVerify(function () { return replies.length === 1; }, Portal.WAIT_MS);
        compare(replies[0].status, 404, "the stand-in has no such path");
        var log = Portal.requests(testCase, "/api/rest/v1/probe/" + row.path);
        compare(log.length, 1);
        // The engine adds ";charset=UTF-8" to the content type of a body it sends.
        for (var name in row.headers) {
            var value = log[0].headers[name];
            compare(name === "content-type" ? value.replace(/;charset=UTF-8$/, "") : value, row.headers[name], name);
        }
        (row.absent || []).forEach(function (name) { compare(log[0].headers[name], undefined, name); });
        compare(log[0].body, row.body);
        compare(log[0].headers["user-agent"], "QEL/" + QelVersion);
    }

    // Each portal kind's user sends its own auth type, and the portal takes it.
    function test_authType_data() {
        return [
            { tag: "Morva user", signIn: Portal.signInMorva, host: "acme.morva.test", type: "1" },
            { tag: "Zelo user", signIn: Portal.signInZelo, host: "northwind-msp.morva.test", type: "2" }
        ];
    }

    function test_authType(row) {
        signIn(row.signIn(testCase));
        Portal.clearLog(testCase);
        api.getStructure(record);
        waitForCalls(1);
        compare(calls[0].result.status, App.RESULT.SUCCESS);
        var log = Portal.requests(testCase, Portal.TREE);
        compare(log.length, 1);
        compare(log[0].host, row.host);
        compare(log[0].headers["x-auth-type"], row.type);
        compare(log[0].headers["x-auth-token"], user.identity.token);
    }

    // A request the portal never answers ends at the time-out (shortened for
    // this test program) as no connection, once; the next request is answered.
    function test_timeout() {
        Portal.addFault(testCase, { path: Portal.TREE, kind: "hang" });
        api.getStructure(record);
        waitForCalls(1);
        compare(calls[0].result.status, App.RESULT.ERROR);
        compare(calls[0].result.code, App.ERROR_RESPONSE.NO_CONNECTION);
        api.getStructure(record);
        waitForCalls(2);
        compare(calls[1].result.status, App.RESULT.SUCCESS);
        compare(calls.length, 2);
        compare(Portal.requests(testCase, Portal.TREE).length, 2);
    }

    // The token check reads its reply itself: a rejected token is an answer
    // for the sign-in, not the end of the signed-in user's session.
    function test_tokenCheck_data() {
        return [
            { tag: "Zelo token", zelo: true, valid: true, status: 200, type: "2" },
            { tag: "Zelo token rejected", zelo: true, valid: false, status: 401, type: "2" },
            { tag: "Morva token", zelo: false, valid: true, status: 200, type: "1" },
            { tag: "Morva token rejected", zelo: false, valid: false, status: 401, type: "1" }
        ];
    }

    function test_tokenCheck(row) {
        var identity = row.zelo ? Portal.signInZelo(testCase) : Portal.signInMorva(testCase);
        if (!row.valid)
            identity.token = "no-such-token";
        Portal.clearLog(testCase);
        var replies = [];
        api.getTokenInfo(identity, function (reply) { replies.push(reply); });
        tryVerify(function () { return replies.length === 1; }, Portal.WAIT_MS);
        compare(replies[0].status, row.status);
        compare(replies[0].contentType, "application/json");
        compare(user.logouts, 0);
        var log = Portal.requests(testCase, "/api/rest/v1/auth/info");
        compare(log.length, 1);
        compare(log[0].method, "GET");
        compare(log[0].query, "?token=" + identity.token);
        compare(log[0].headers["x-auth-type"], row.type);
    }
}
