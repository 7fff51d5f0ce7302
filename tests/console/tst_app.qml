import QtQuick 2.15
import QtTest 1.15
import "../../console/js/app.js" as App

// The console's start sequence and what it keeps in the store, over a fake
// native link.
TestCase {
    id: testCase

    name: "AppStart"

    readonly property string production: JSON.stringify({
        "name": "PRODUCTION", "default_location": "EUC1",
        "locations": { "EUC1": { "morvaDomain": "eu.morva.test", "zeloDomain": "eu.zelo.test" },
                       "US1": { "morvaDomain": "us.morva.test", "zeloDomain": "us.zelo.test" } } })
    readonly property string onPremise: JSON.stringify({ "name": "PRODUCTION", "default_location": "ONPREMISE",
                                                         "locations": {} })

    Component {
        id: servicesComponent

        ConsoleServices {}
    }

    function started(environments, stored) {
        var services = createTemporaryObject(servicesComponent, testCase,
                                             { "environments": environments, "stored": stored || {} });
        services.start();
        return services;
    }

    function zeloLogin(account) {
        return { "isLoggedIn": true, "authMode": 1, "ssoToken": "secret-token", "locationName": "US1",
                 "companySubDomain": "acme-msp", "accountName": account, "displayName": "Ann",
                 "lastLogged": { "l": account, "p": "cGFzc3dvcmQ=" } };
    }

    function test_first_start_data() {
        return [
            { "tag": "default location in the table", "environments": production, "mode": App.AuthMode.Zelo,
              "location": "EUC1" },
            { "tag": "on-premise default", "environments": onPremise, "mode": App.AuthMode.Morva,
              "location": "ONPREMISE" },
            { "tag": "unparsable environments", "environments": "{oops", "mode": App.AuthMode.Morva,
              "location": "ONPREMISE" }
        ];
    }

    function test_first_start(data) {
        var services = started(data.environments);
        var store = services.transport.store;
        compare(store.ENV, "{\"name\":\"PRODUCTION\"}");
        compare(store.credentialsNumberLimit, "5");
        compare(store.morvaPortalLimit, "5");
        compare(store.loginHistory, "{\"v\":4,\"data\":{\"Zelo\":{},\"Morva\":{}}}");
        compare(App.startAuthMode, data.mode);
        compare(services.env.locationName, data.location);
        verify(services.authenticator.restored === null);
    }

    function test_stored_history_data() {
        var kept = { "v": 4, "data": { "Zelo": { "a|b": { "accountName": "a", "companySubDomain": "b", "lastLoginTime": 5 } },
                                       "Morva": {} } };
        var empty = "{\"v\":4,\"data\":{\"Zelo\":{},\"Morva\":{}}}";
        return [
            { "tag": "version 3 is discarded", "history": "{\"v\":3,\"data\":{\"Zelo\":{\"a|b\":{}},\"Morva\":{}}}",
              "limit": "5", "stored": empty, "records": 0 },
            { "tag": "unreadable is discarded", "history": "not json", "limit": "5", "stored": empty, "records": 0 },
            { "tag": "version 4 is kept", "history": JSON.stringify(kept), "limit": "5", "stored": JSON.stringify(kept),
              "records": 1 },
            { "tag": "a limit that is no number keeps the history", "history": JSON.stringify(kept), "limit": "lots",
              "stored": JSON.stringify(kept), "records": 1 }
        ];
    }

    function test_stored_history(data) {
        var services = started(production, { "loginHistory": data.history, "credentialsNumberLimit": data.limit,
                                              "morvaPortalLimit": "5" });
        compare(services.transport.store.loginHistory, data.stored);
        compare(services.transport.store.credentialsNumberLimit, data.limit, "a stored limit is never rewritten");
        compare(Object.keys(App.loginHistory.data.Zelo).length, data.records);
        compare(App.credentialsNumberLimit, 5);
    }

    function test_stored_login_data() {
        var login = JSON.stringify(zeloLogin("ann@zelo.test"));
        return [
            { "tag": "same environment", "env": "{\"name\":\"PRODUCTION\"}", "restored": true, "location": "US1" },
            { "tag": "environment changed", "env": "{\"name\":\"STAGING\"}", "restored": false, "location": "EUC1" },
            { "tag": "first start with a login", "env": undefined, "restored": false, "location": "EUC1" }
        ].map(function (row) { row.login = login; return row; });
    }

    function test_stored_login(data) {
        var stored = { "AuthData": data.login };
        if (data.env !== undefined)
            stored.ENV = data.env;
        var services = started(production, stored);
        compare(services.authenticator.restored !== null, data.restored);
        compare(services.env.locationName, data.location);
    }

    function test_application_state_data() {
        return [
            { "tag": "last mode and location", "state": "{\"lastAuthMode\":2,\"lastLocation\":\"US1\"}",
              "mode": App.AuthMode.Morva, "location": "US1" },
            { "tag": "unknown location", "state": "{\"lastAuthMode\":1,\"lastLocation\":\"MARS\"}",
              "mode": App.AuthMode.Zelo, "location": "EUC1" },
            { "tag": "unreadable state", "state": "[", "mode": App.AuthMode.Zelo, "location": "EUC1" },
            { "tag": "logged out", "state": "{\"lastAuthMode\":2,\"lastLocation\":\"ONPREMISE\"}", "auth": "{}",
              "mode": App.AuthMode.Zelo, "location": "EUC1" }
        ];
    }

    function test_application_state(data) {
        var stored = { "AppState": data.state, "ENV": "{\"name\":\"PRODUCTION\"}" };
        if (data.auth)
            stored.AuthData = data.auth;
        var services = started(production, stored);
        if (!data.auth)
            compare(App.startAuthMode, data.mode);
        compare(services.env.locationName, data.location);
    }

    function test_location_change_follows_the_table_data() {
        return [
            { "tag": "other location", "location": "US1", "morva": "us.morva.test", "zelo": "us.zelo.test" },
            { "tag": "on premise", "location": "ONPREMISE", "morva": "", "zelo": "" }
        ];
    }

    function test_location_change_follows_the_table(data) {
        var services = started(production);
        compare(services.env.morvaDomain, "eu.morva.test");
        services.env.locationName = data.location;
        compare(services.env.morvaDomain, data.morva);
        compare(services.env.zeloDomain, data.zelo);
        compare(services.env.locationList().map(function (location) { return location.name + " " + location.title; }),
                ["EUC1 Europe", "US1 USA"]);
    }

    function test_login_is_recorded() {
        var services = started(production);
        var historyChanges = 0;
        services.events.historyChanged.connect(function () { historyChanges += 1; });
        services.now = 777;
        services.events.emitUserLogined(zeloLogin("ann@zelo.test"));

        var store = services.transport.store;
        compare(JSON.parse(store.AppState), { "lastAuthMode": 1, "lastLocation": "US1" });
        var record = JSON.parse(store.loginHistory).data.Zelo["ann@zelo.test|acme-msp"];
        compare(record.lastLoginTime, 777);
        compare(record.envName, "PRODUCTION");
        compare(record.lastLogged, { "l": "ann@zelo.test" });
        compare(historyChanges, 1);
        compare(JSON.parse(store.AuthData).ssoToken, "secret-token");
        compare(services.transport.events.length, 1);
        compare(services.transport.events[0][0], "UserLoggedIn");
        compare(JSON.parse(services.transport.events[0][1]).accountName, "ann@zelo.test");
    }

    function test_six_logins_keep_five() {
        var services = started(production);
        for (var n = 1; n <= 6; ++n) {
            services.now = 1000 * n;
            services.events.emitUserLogined(zeloLogin("user" + n + "@zelo.test"));
        }
        var kept = Object.keys(JSON.parse(services.transport.store.loginHistory).data.Zelo).sort();
        compare(kept.length, 5);
        compare(kept[0], "user2@zelo.test|acme-msp");
        compare(App.zeloHistory()[0].accountName, "user6@zelo.test");
    }

    readonly property var loginKeys: ["isLoggedIn", "zeloDomain", "morvaDomain", "authMode", "ssoToken", "locationName",
                                      "mspSubDomain", "companySubDomain", "isEnterprise", "autoLoginEnabled", "userId",
                                      "morvaId", "accountName", "displayName", "lastLogged"]

    function test_login_and_logout_data() {
        return [
            { "tag": "Zelo", "identity": { "authMode": 1, "location": "US1", "morvaDomain": "us.morva.test", "token": "t-1",
                                            "userId": 11, "accountName": "ann@zelo.test", "mspSubDomain": "acme",
                                            "companySubDomain": "acme-msp", "isEnterprise": false, "remember": true,
                                            "displayName": "Ann", "compareId": "ann@zelo.test", "morvaId": 77,
                                            "lastLogged": { "l": "ann@zelo.test", "p": "cGFzcw==" } },
              "company": "acme-msp", "morvaId": 77, "envMorvaDomain": "eu.morva.test" },
            { "tag": "Morva", "identity": { "authMode": 2, "location": "ONPREMISE", "morvaDomain": "corp.test", "token": "sess",
                                             "userId": 42, "accountName": "admin", "mspSubDomain": "portal",
                                             "isEnterprise": false, "remember": false, "displayName": "admin",
                                             "compareId": 42, "morvaId": null,
                                             "lastLogged": { "l": "admin", "p": "cGFzcw==", "d": "portal.corp.test" } },
              "company": "portal", "morvaId": 42, "envMorvaDomain": "corp.test" }
        ];
    }

    function test_login_and_logout(data) {
        var services = started(production);
        var transport = services.transport;
        services.user.login(data.identity);

        var sent = JSON.parse(transport.events[0][1]);
        compare(transport.events[0][0], "UserLoggedIn");
        compare(Object.keys(sent), loginKeys);
        compare(sent.isLoggedIn, true);
        compare(sent.zeloDomain, "");
        compare(sent.ssoToken, data.identity.token);
        compare(sent.companySubDomain, data.company);
        compare(sent.morvaId, data.morvaId);
        compare(sent.autoLoginEnabled, data.identity.remember);
        compare(sent.lastLogged, data.identity.lastLogged);
        compare(JSON.parse(transport.store.AuthData), sent);
        compare(services.env.morvaDomain, data.envMorvaDomain);
        verify(services.user.isLogined);
        compare(services.user.toQtAuthObject(false).lastLogged, null, "the password is forgotten after the login");

        var loggedOut = null;
        services.user.logedOut.connect(function (json) { loggedOut = json; });
        services.user.logout();
        compare(transport.store.AuthData, "{}");
        compare(transport.events[transport.events.length - 1], ["UserLoggedOut", "true"]);
        compare(loggedOut.autoLoginEnabled, false);
        compare(loggedOut.isLoggedIn, false);
        compare(loggedOut.accountName, data.identity.accountName);
        verify(!services.user.isLogined);
    }
}
