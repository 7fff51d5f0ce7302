import QtQuick 2.15
import QtTest 1.15
import "../../../console/services"
import "../../../console/js/app.js" as App
import "PortalStandIn.js" as Portal

// Bulk device information in slices of 20 tokens, and the other portal calls.
TestCase {
    id: testCase

    name: "BulkInfo"

    property var tokens: []
    property var events: []
    property var answer: null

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

    QtObject {
        id: statistic

        function eventApiError(name, message, data) {
            testCase.events.push({ name: name, message: message, data: data });
        }
    }

    function initTestCase() {
        Portal.generate(testCase, { devices: 60, otherOsDevices: 0 });
        tokens = Portal.fixture(testCase).devices.map(function (d) { return d.portal.mdm_token; });
        App.statistic = statistic;
    }

    function init() {
        signIn(Portal.signInMorva(testCase));
        Portal.clearFaults(testCase);
        Portal.clearLog(testCase);
        events = [];
        answer = null;
    }

    function cleanupTestCase() {
        App.statistic = null;
    }

    function keep(result, reply) {
        answer = { result: result, reply: reply };
    }

    function waitForAnswer() {
        tryVerify(function () { return answer !== null; }, Portal.WAIT_MS);
    }

    function test_slices_data() {
        return [
            { tag: "45 tokens", count: 45, slices: [20, 20, 5] },
            { tag: "20 tokens", count: 20, slices: [20] },
            { tag: "21 tokens", count: 21, slices: [20, 1] },
            { tag: "no tokens", count: 0, slices: [] }
        ];
    }

    function test_slices(row) {
        var asked = tokens.slice(0, row.count);
        var copy = asked.slice();
        api.getByTokensDevicesInfo(asked, keep);
        waitForAnswer();
        var bodies = Portal.bodies(testCase, Portal.BULK);
        compare(bodies.map(function (b) { return b.mdmTokens.length; }), row.slices);
        compare(bodies.reduce(function (all, b) { return all.concat(b.mdmTokens); }, []), copy, "every token once, in order");
        compare(asked, copy, "the caller's list is left alone");
        compare(answer.result.status, App.RESULT.SUCCESS);
        compare(answer.reply.status, "SUCCESS");
        compare(answer.reply.data.map(function (d) { return d.mdm_token; }), copy);
        compare(answer.reply.info, copy);
        compare(events, []);
    }

    // The first request of a slice run takes the first matching rule; a
    // one-time delay lets the first slice through unharmed. The merged result
    // carries the failed slice's code and text.
    function test_sliceFailures_data() {
        var pass = { kind: "delay", delayMs: 1 };
        var E = App.ERROR_RESPONSE;
        return [
            { tag: "first slice fails", rules: [{ kind: "status", status: 500 }], requests: 1, loaded: 0,
              message: "RESPONSE_CODE_500", userMessage: "Server returned error with code 500",
              code: 500, errText: "Server returned error with code 500" },
            { tag: "later slice fails", rules: [pass, { kind: "status", status: 502 }], requests: 3, loaded: 25,
              message: "RESPONSE_CODE_502", userMessage: "Server returned error with code 502",
              code: 502, errText: "Server returned error with code 502" },
            { tag: "later slice not JSON", rules: [pass, { kind: "nonJson" }], requests: 3, loaded: 25,
              message: "BAD_RESPONSE_DATA", userMessage: "Not valid response data", code: E.BAD_DATA },
            { tag: "later slice empty", rules: [pass, { kind: "empty" }], requests: 3, loaded: 25,
              message: "EMPTY_RESPONSE", userMessage: "Empty response", code: E.EMPTY },
            { tag: "later slice without data", rules: [pass, { kind: "patch", json: { data: null } }], requests: 3,
              loaded: 25, message: "BAD_RESPONSE_DATA", userMessage: "Not valid response data", code: E.BAD_DATA },
            // Every later request is reset (Qt sends each once more first).
            { tag: "later slices unanswered", rules: [pass, { kind: "reset", times: 0 }], loaded: 20, failures: 2,
              message: "NO_CONNECTION", userMessage: "Can't connect to API server",
              code: E.NO_CONNECTION, errText: "Can't connect to API server" },
            { tag: "later slice forbidden", rules: [pass, { kind: "status", status: 403 }], requests: 3, loaded: 25,
              message: "RESPONSE_CODE_403", userMessage: "Server returned error with code 403",
              code: E.FORBIDDEN, errText: "Permission denied" },
            { tag: "401 ends the run", rules: [pass, { kind: "status", status: 401 }], requests: 2, loaded: 20,
              message: "RESPONSE_CODE_401", userMessage: "Server returned error with code 401", logouts: 1,
              code: E.NOT_AUTHORIZED, errText: "Not authorized" },
            { tag: "the first of two failed slices counts", rules: [pass, { kind: "status", status: 502 }, { kind: "nonJson" }],
              requests: 3, loaded: 20, code: 502, errText: "Server returned error with code 502",
              events: [["RESPONSE_CODE_502", "Server returned error with code 502"],
                       ["BAD_RESPONSE_DATA", "Not valid response data"]] }
        ];
    }

    function test_sliceFailures(row) {
        row.rules.forEach(function (rule) {
            rule.path = Portal.BULK;
            Portal.addFault(testCase, rule);
        });
        api.getByTokensDevicesInfo(tokens.slice(0, 45), keep);
        waitForAnswer();
        if (row.requests !== undefined)
            compare(Portal.requests(testCase, Portal.BULK).length, row.requests);
        compare(answer.result.status, App.RESULT.ERROR);
        compare(answer.result.code, row.code);
        compare(answer.result.errText, row.errText);
        compare(answer.reply.data.length, row.loaded);
        var expected = row.events;
        if (!expected) {
            expected = [];
            for (var i = 0; i < (row.failures || 1); ++i)
                expected.push([row.message, row.userMessage]);
        }
        compare(events.length, expected.length);
        events.forEach(function (event, i) {
            compare(event.name, "DEVICE INFO");
            compare(event.message, expected[i][0]);
            compare(event.data, { userMessage: expected[i][1], usr_name: "tech", usr_domain: "acme.morva.test" });
        });
        compare(user.logouts, row.logouts || 0);
    }

    // The remaining calls: their request as the portal logs it and the data
    // the caller gets.
    function test_calls_data() {
        return [
            { tag: "structure", call: function (cb) { api.getStructure(cb); },
              path: "/api/rest/v1/structure/device-company-groups-tree", body: "{}",
              check: function (data) { compare(data.length, 3); verify(data[0].extraData.nodeType === 1); } },
            { tag: "structure by companies", call: function (cb) { api.getStructureByCompanies([2], cb); },
              path: "/api/rest/v1/structure/device-company-groups-tree", body: "{\"companyIds\":[2]}",
              check: function (data) { compare(data.length, 1); compare(data[0].extraData.id, 2); } },
            { tag: "structure by no companies", call: function (cb) { api.getStructureByCompanies(undefined, cb); },
              path: "/api/rest/v1/structure/device-company-groups-tree", body: "{\"companyIds\":[]}",
              check: function (data) { compare(data, []); } },
            { tag: "companies", call: function (cb) { api.getCompaniesInfo([1], cb); },
              path: "/api/rest/v1/company/list", body: "page-size=200", contentType: "application/x-www-form-urlencoded",
              check: function (data) { compare(data.search.page_size, 200); compare(data.data.length, 3); } },
            { tag: "tokens by company", call: function (cb) { api.getCompaniesDevicesTokens([1], cb); },
              path: "/api/rest/v1/device/tokens-by-company", body: "{\"companyIds\":[1]}",
              check: function (data) { compare(Object.keys(data.data.model.tokens).length, 20); } }
        ];
    }

    function test_calls(row) {
        row.call(keep);
        waitForAnswer();
        compare(answer.result.status, App.RESULT.SUCCESS);
        row.check(answer.reply);
        var log = Portal.requests(testCase, row.path);
        compare(log.length, 1);
        compare(log[0].method, "POST");
        compare(log[0].body, row.body);
        compare(log[0].headers["content-type"].replace(/;charset=UTF-8$/, ""), row.contentType || "application/json");
    }
}
