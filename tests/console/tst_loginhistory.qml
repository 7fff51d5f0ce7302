import QtQuick 2.15
import QtTest 1.15
import "../../console/js/LoginHistory.js" as LoginHistory

TestCase {
    id: testCase

    name: "LoginHistory"

    function zeloLogin(account, time, location) {
        return { "authMode": 1, "accountName": account, "companySubDomain": "acme-msp", "locationName": location || "EUC1",
                 "ssoToken": "token-" + account, "lastLogged": { "l": account, "p": "c2VjcmV0" }, "time": time };
    }

    function morvaLogin(account, portal, time) {
        return { "authMode": 2, "accountName": account, "companySubDomain": portal, "morvaDomain": "morva.test",
                 "locationName": "ONPREMISE", "ssoToken": "session", "lastLogged": { "l": account, "p": "cGFzcw==",
                 "d": portal + ".morva.test" }, "time": time };
    }

    function replay(logins, limit, portalLimit) {
        var history = LoginHistory.empty();
        logins.forEach(function (login) {
            history = LoginHistory.add(history, login, login.time, login.envName || "PRODUCTION", limit, portalLimit);
        });
        return history;
    }

    function accounts(group) {
        return Object.keys(group).sort();
    }

    function test_limit_data() {
        return [
            { "tag": "absent", "stored": undefined, "limit": 5, "isStored": false },
            { "tag": "empty text", "stored": "", "limit": 5, "isStored": false },
            { "tag": "stored number", "stored": "7", "limit": 7, "isStored": true },
            { "tag": "blanks around", "stored": " 3 ", "limit": 3, "isStored": true },
            { "tag": "zero", "stored": "0", "limit": 0, "isStored": true },
            { "tag": "not a number", "stored": "many", "limit": 5, "isStored": true },
            { "tag": "fraction", "stored": "2.5", "limit": 5, "isStored": true },
            { "tag": "negative", "stored": "-1", "limit": 5, "isStored": true },
            { "tag": "huge", "stored": "99999999999999999999", "limit": 5, "isStored": true }
        ];
    }

    function test_limit(data) {
        compare(LoginHistory.limitOf(data.stored), data.limit);
        compare(LoginHistory.isStoredLimit(data.stored), data.isStored);
    }

    function test_parse_data() {
        return [
            { "tag": "absent", "text": undefined, "valid": false },
            { "tag": "not JSON", "text": "{\"v\":4,", "valid": false },
            { "tag": "version 3", "text": "{\"v\":3,\"data\":{\"Zelo\":{},\"Morva\":{}}}", "valid": false },
            { "tag": "version as text", "text": "{\"v\":\"4\",\"data\":{}}", "valid": false },
            { "tag": "no version", "text": "{\"data\":{\"Zelo\":{},\"Morva\":{}}}", "valid": false },
            { "tag": "an array", "text": "[4]", "valid": false },
            { "tag": "version 4", "text": "{\"v\":4,\"data\":{\"Zelo\":{\"a|b\":{\"accountName\":\"a\"}},\"Morva\":{}}}",
              "valid": true, "zelo": ["a|b"] },
            { "tag": "records that are not objects", "text": "{\"v\":4,\"data\":{\"Zelo\":{\"x\":1,\"y\":null,\"z\":{}},\"Morva\":[1]}}",
              "valid": true, "zelo": ["z"] },
            { "tag": "no data", "text": "{\"v\":4}", "valid": true, "zelo": [] }
        ];
    }

    function test_parse(data) {
        var history = LoginHistory.parse(data.text);
        compare(history !== null, data.valid);
        if (!data.valid)
            return;
        compare(history.v, 4);
        compare(accounts(history.data.Zelo), data.zelo);
        compare(accounts(history.data.Morva), []);
    }

    function test_empty_history_is_version_4() {
        compare(JSON.stringify(LoginHistory.empty()), "{\"v\":4,\"data\":{\"Zelo\":{},\"Morva\":{}}}");
    }

    function test_zelo_keeps_the_newest_per_environment_and_location_data() {
        var six = [1, 2, 3, 4, 5, 6].map(function (n) { return zeloLogin("user" + n + "@zelo.test", 1000 * n); });
        var other = zeloLogin("us@zelo.test", 500, "US1");
        var staging = zeloLogin("stage@zelo.test", 400);
        staging.envName = "STAGING";
        return [
            { "tag": "six logins keep five", "logins": six, "limit": 5,
              "kept": ["user2@zelo.test|acme-msp", "user3@zelo.test|acme-msp", "user4@zelo.test|acme-msp",
                       "user5@zelo.test|acme-msp", "user6@zelo.test|acme-msp"] },
            { "tag": "other location and environment count apart", "logins": six.concat([other, staging]), "limit": 2,
              "kept": ["stage@zelo.test|acme-msp", "us@zelo.test|acme-msp", "user5@zelo.test|acme-msp",
                       "user6@zelo.test|acme-msp"] },
            { "tag": "a login again replaces its record", "logins": six.slice(0, 2).concat([zeloLogin("user1@zelo.test", 9000)]),
              "limit": 5, "kept": ["user1@zelo.test|acme-msp", "user2@zelo.test|acme-msp"] }
        ];
    }

    function test_zelo_keeps_the_newest_per_environment_and_location(data) {
        var history = replay(data.logins, data.limit, 5);
        compare(accounts(history.data.Zelo), data.kept);
    }

    function test_morva_drops_the_oldest_portal_data() {
        var portals = ["p1", "p2", "p3", "p4", "p5", "p6"].map(function (portal, n) {
            return morvaLogin("admin", portal, 6000 - 1000 * n);
        });
        var crowded = [1, 2, 3].map(function (n) { return morvaLogin("user" + n, "p1", 100 * n); });
        return [
            { "tag": "six portals", "logins": portals, "limit": 5, "portalLimit": 5,
              "kept": ["admin|p1.morva.test", "admin|p2.morva.test", "admin|p3.morva.test", "admin|p4.morva.test",
                       "admin|p5.morva.test"] },
            { "tag": "accounts within a portal", "logins": crowded, "limit": 2, "portalLimit": 5,
              "kept": ["user2|p1.morva.test", "user3|p1.morva.test"] },
            { "tag": "a portal limit of one", "logins": portals.slice(0, 2), "limit": 5, "portalLimit": 1,
              "kept": ["admin|p1.morva.test"] }
        ];
    }

    function test_morva_drops_the_oldest_portal(data) {
        var history = replay(data.logins, data.limit, data.portalLimit);
        compare(accounts(history.data.Morva), data.kept);
    }

    function test_records_keep_no_credentials_data() {
        return [
            { "tag": "Zelo", "login": zeloLogin("a@zelo.test", 42), "key": "a@zelo.test|acme-msp", "group": "Zelo",
              "lastLogged": { "l": "a@zelo.test" } },
            { "tag": "Morva", "login": morvaLogin("admin", "acme", 42), "key": "admin|acme.morva.test", "group": "Morva",
              "lastLogged": { "l": "admin", "d": "acme.morva.test" } }
        ];
    }

    function test_records_keep_no_credentials(data) {
        var history = LoginHistory.add(LoginHistory.empty(), data.login, 1234, "STAGING", 5, 5);
        var record = history.data[data.group][data.key];
        verify(record !== undefined);
        compare(record.lastLogged, data.lastLogged);
        verify(!("ssoToken" in record));
        compare(record.lastLoginTime, 1234);
        compare(record.envName, "STAGING");
        compare(data.login.lastLogged.p !== undefined, true, "the login itself is left alone");
        verify(JSON.stringify(history).indexOf(data.login.lastLogged.p) === -1);
    }

    function test_login_of_unknown_kind_changes_nothing() {
        var login = zeloLogin("a@zelo.test", 1);
        login.authMode = 3;
        compare(JSON.stringify(LoginHistory.add(LoginHistory.empty(), login, 1, "PRODUCTION", 5, 5)),
                JSON.stringify(LoginHistory.empty()));
    }

    function test_lists_for_the_form() {
        var staging = zeloLogin("stage@zelo.test", 300);
        staging.envName = "STAGING";
        var foreign = morvaLogin("admin", "far", 900);
        foreign.morvaDomain = "elsewhere.test";
        var history = replay([zeloLogin("old@zelo.test", 100), zeloLogin("new@zelo.test", 200), staging,
                              morvaLogin("admin", "near", 50), foreign, morvaLogin("ops", "near", 60)], 5, 5);
        compare(LoginHistory.zeloList(history, "PRODUCTION").map(function (r) { return r.accountName; }),
                ["new@zelo.test", "old@zelo.test"]);
        compare(LoginHistory.morvaList(history, ["morva.test"]).map(function (r) { return r.accountName + "@" + r.companySubDomain; }),
                ["ops@near", "admin@near", "admin@far"]);
    }
}
