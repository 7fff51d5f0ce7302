import QtQuick 2.15
import QtTest 1.15
import "../../console/components"
import "../../console/enums"
import "../../console/services"

// The console's service objects as the native side and the other pages use them.
Item {
    id: root

    width: 500
    height: 300

    TestCase {
        id: testCase

        name: "Services"
        when: windowShown

        Component {
            id: servicesComponent

            ConsoleServices {}
        }
        Component {
            id: notificationComponent

            NotificationService {
                width: 400
                height: 100
            }
        }
        Component {
            id: bannerComponent

            NewVersionBanner {
                width: 400
            }
        }

        // Every signal of the event hub a native call may raise, as [name, arguments...].
        function recorded(services) {
            var calls = [];
            var events = services.events;
            events.newVersion.connect(function (version, url) { calls.push(["newVersion", version, url]); });
            events.devicesChanges.connect(function (tokens) { calls.push(["devicesChanges", tokens]); });
            events.usersChanges.connect(function (users) { calls.push(["usersChanges", users]); });
            events.portalEvent.connect(function (type, data) { calls.push(["portalEvent", type, data]); });
            events.needRunTakeover.connect(function (token, type) { calls.push(["needRunTakeover", token, type]); });
            return calls;
        }

        function test_native_calls_data() {
            var changes = { "companiesChanges": [4, 5], "deviceChanges": true, "tokens": ["t1"] };
            return [
                { "tag": "new version", "fn": "onNewVersion", "args": ["6.21", "6.22", "https://dl.test/k.exe", 2],
                  "calls": [["newVersion", "6.22", "https://dl.test/k.exe"]] },
                { "tag": "new version of level 0", "fn": "onNewVersion", "args": ["6.21", "6.22", "https://dl.test/k.exe", 0],
                  "calls": [] },
                { "tag": "takeover", "fn": "runTakeover", "args": ["tok", ""], "calls": [["needRunTakeover", "tok", ""]] },
                { "tag": "devices by tokens", "fn": "updateDevicesInfoByTokens", "args": [{ "tokens": ["a", "b"] }],
                  "calls": [["devicesChanges", ["a", "b"]]] },
                { "tag": "devices without tokens", "fn": "updateDevicesInfoByTokens", "args": [{}], "calls": [] },
                { "tag": "device changes", "fn": "eventDevicesChanges", "args": [changes], "calls": [["devicesChanges", ["t1"]]] },
                { "tag": "device changes without tokens", "fn": "eventDevicesChanges", "args": [{ "deviceChanges": true }],
                  "calls": [["devicesChanges", []]] },
                { "tag": "device changes with tokens not a list", "fn": "eventDevicesChanges",
                  "args": [{ "deviceChanges": true, "tokens": "t1" }], "calls": [["devicesChanges", []]] },
                { "tag": "device event without its key", "fn": "eventDevicesChanges", "args": [{ "tokens": ["t1"] }], "calls": [] },
                { "tag": "companies", "fn": "eventCompaniesChanges", "args": [changes],
                  "calls": [["portalEvent", PortalEventType._COMPANY, [4, 5]]] },
                { "tag": "groups", "fn": "eventGroupsChanges", "args": [{ "groupsChanges": [{ "id": 1 }] }],
                  "calls": [["portalEvent", PortalEventType._GROUP, [{ "id": 1 }]]] },
                { "tag": "groups by a groups member", "fn": "updateGroupsInfoByIds", "args": [{ "groups": [1] }],
                  "calls": [["portalEvent", PortalEventType._GROUP, [1]]] },
                { "tag": "group ids from the native side", "fn": "updateGroupsInfoByIds", "args": [{ "ids": ["1", "22"] }],
                  "calls": [["portalEvent", PortalEventType._GROUP, [1, 22]]] },
                { "tag": "no group ids", "fn": "updateGroupsInfoByIds", "args": [{ "ids": [] }], "calls": [] },
                { "tag": "group links", "fn": "eventDeviceGroupsLinksChanges", "args": [{ "deviceGroupsLinksChanges": [] }],
                  "calls": [["portalEvent", PortalEventType._GROUP_LINK, []]] },
                { "tag": "access scope", "fn": "eventAccessScopeChanges", "args": [{ "accessScopeChanges": { "companies": [1] } }],
                  "calls": [["portalEvent", PortalEventType._ACCESS_SCOPE, { "companies": [1] }]] },
                { "tag": "user roles", "fn": "eventUserRolesChanges", "args": [{ "userRolesChanges": [] }],
                  "calls": [["portalEvent", PortalEventType._USER_ROLES_LIST, []]] },
                { "tag": "users", "fn": "updateUsersInfoByUsers", "args": [{ "users": [{ "id": 3 }] }],
                  "calls": [["usersChanges", [{ "id": 3 }]]] },
                { "tag": "users as text", "fn": "updateUsersInfoByUsers", "args": ["{\"users\":[{\"id\":3}]}"],
                  "calls": [["usersChanges", [{ "id": 3 }]]] },
                { "tag": "users as unparsable text", "fn": "updateUsersInfoByUsers", "args": ["{users"],
                  "calls": [["usersChanges", {}]] },
                { "tag": "a user list without its key", "fn": "updateUsersInfoByIds", "args": [{ "id": 3 }],
                  "calls": [["usersChanges", { "id": 3 }]] },
                { "tag": "group links by ids", "fn": "updateGroupLinksInfoByIds", "args": [{ "ids": ["1", "x", "5"] }],
                  "calls": [["portalEvent", PortalEventType._GROUP_LINK, [{ "gid": 1, "tokens": [] },
                                                                         { "gid": 5, "tokens": [] }]]] },
                { "tag": "group links without ids", "fn": "updateGroupLinksInfoByIds", "args": [{}], "calls": [] },
                { "tag": "loaded", "fn": "onFullLoaded", "args": [], "calls": [] }
            ];
        }

        function test_native_calls(data) {
            var services = createTemporaryObject(servicesComponent, testCase);
            var calls = recorded(services);
            services.qtApi[data.fn].apply(services.qtApi, data.args);
            compare(calls, data.calls);
        }

        function test_requests_to_the_native_side() {
            var services = createTemporaryObject(servicesComponent, testCase);
            var transport = services.transport;
            services.qtApi.openFennOnDevice("dev-token", "openQEL", "https://link.test/x");
            compare(transport.opened, [["openQEL", "https://link.test/x", "dev-token"]]);
            services.qtApi.saveData("AppState", { "lastAuthMode": 2 });
            services.qtApi.saveData("plain", "text");
            compare(transport.store.AppState, "{\"lastAuthMode\":2}");
            compare(transport.store.plain, "text");
            compare(services.qtApi.getData("never"), undefined);
            services.qtApi.signalUserLoggedOut();
            compare(transport.events, [["UserLoggedOut", "true"]]);
        }

        function test_login_data_never_reaches_the_log_data() {
            return [
                { "tag": "production", "environments": "{\"name\":\"PRODUCTION\"}" },
                { "tag": "staging", "environments": "{\"name\":\"STAGING\"}" }
            ];
        }

        function test_login_data_never_reaches_the_log(data) {
            var services = createTemporaryObject(servicesComponent, testCase, { "environments": data.environments });
            services.env.init();
            var login = { "ssoToken": "sso-secret", "lastLogged": { "l": "ann", "p": "cGFzcw==" } };
            services.log.enabled = true;
            services.log.uiDebug = true;
            services.qtApi.setAuthData(login);
            compare(services.transport.store.AuthData, JSON.stringify(login));
            var line = services.log.lines.get(services.log.lines.count - 1).line;
            verify(line.indexOf("AuthData (" + JSON.stringify(login).length + " characters)") !== -1, line);
            verify(line.indexOf("sso-secret") === -1 && line.indexOf("cGFzcw==") === -1, line);
        }

        function test_log_cut_data() {
            var text = JSON.stringify({ "accountName": "ann", "ssoToken": "sso-secret", "lastLogged": { "p": "cGFzcw==" } });
            return [
                { "tag": "production", "production": true, "text": text, "kept": false },
                { "tag": "elsewhere", "production": false, "text": text, "kept": true }
            ];
        }

        function test_log_cut(data) {
            var services = createTemporaryObject(servicesComponent, testCase);
            services.log.production = data.production;
            var cut = services.log.cut(data.text, "AuthDataLastLogged");
            compare(cut.indexOf("cGFzcw==") !== -1, data.kept);
            compare(cut.indexOf("sso-secret") !== -1, data.kept);
            verify(cut.indexOf("ann") !== -1);
        }

        function test_debug_log_lines() {
            var services = createTemporaryObject(servicesComponent, testCase);
            var log = services.log;
            var now = new Date(2026, 11, 12, 19, 5, 7, 42);
            log.clock = function () { return now; };
            log.enabled = true;
            log.log("kept only in UI-debug mode");
            compare(log.lines.count, 0);
            log.uiDebug = true;
            log.log("login", { "mode": 2 }, 3);
            log.time("devices");
            now = new Date(now.getTime() + 250);
            log.timeEnd("devices", 1000);
            now = new Date(now.getTime() + 1);
            log.time("slow");
            now = new Date(now.getTime() + 1500);
            log.timeEnd("slow", 1000);
            log.timeEnd("never started");
            compare(log.lines.count, 3);
            compare(log.lines.get(0).line, "05:07.042 login {\"mode\":2} 3");
            compare(log.lines.get(1).line, "05:07.292 devices 250 ms");
            compare(log.lines.get(2).line, "05:08.793 slow 1500 ms, more than 1000 ms");
            log.enabled = false;
            log.log("not written");
            compare(log.lines.count, 3);
        }

        function test_telemetry_data() {
            return [
                { "tag": "api event", "fn": "eventApi", "severity": 6,
                  "event": { "category": "API", "type": "event", "name": "LOAD", "message": "ok", "usr_name": "ann" } },
                { "tag": "api error", "fn": "eventApiError", "severity": 3,
                  "event": { "category": "API", "type": "error", "name": "LOAD", "message": "ok", "usr_name": "ann" } },
                { "tag": "data naming the event's own members", "fn": "eventApiError", "severity": 3,
                  "data": { "usr_name": "ann", "category": 2, "type": "x", "name": "y", "message": "z" },
                  "event": { "category": "API", "type": "error", "name": "LOAD", "message": "ok", "usr_name": "ann" } }
            ];
        }

        function test_telemetry(data) {
            var services = createTemporaryObject(servicesComponent, testCase);
            services.statistic[data.fn]("LOAD", "ok", data.data || { "usr_name": "ann" });
            compare(services.transport.logs.length, 1);
            compare(services.transport.logs[0][0], data.severity);
            compare(JSON.parse(services.transport.logs[0][1]), data.event);
        }

        function test_severity_data() {
            return [
                { "tag": "name", "severity": "WARNING", "level": 4 },
                { "tag": "lower-case name", "severity": "debug", "level": 7 },
                { "tag": "number", "severity": 2, "level": 2 },
                { "tag": "unknown name", "severity": "LOUD", "level": 6 },
                { "tag": "out of range", "severity": 12, "level": 6 },
                { "tag": "undefined", "severity": undefined, "level": 6 }
            ];
        }

        function test_severity(data) {
            var services = createTemporaryObject(servicesComponent, testCase);
            compare(services.statistic.severityOf(data.severity), data.level);
        }

        function test_one_notification_at_a_time() {
            var notifications = createTemporaryObject(notificationComponent, root);
            var lifetime = findChild(notifications, "notificationLifetime");
            notifications.showMessageInfo("first");
            notifications.showMessageError("second");
            compare(notifications.text, "second");
            compare(notifications.type, 3);
            verify(notifications.shown);
            compare(lifetime.interval, 10000);
            verify(lifetime.running);
            lifetime.triggered();
            verify(!notifications.shown);
        }

        function test_notification_closes_on_click() {
            var notifications = createTemporaryObject(notificationComponent, root);
            notifications.showMessageWarning("careful");
            var tile = findChild(notifications, "notificationTile");
            mouseClick(tile);
            verify(!notifications.shown);
            verify(!findChild(notifications, "notificationLifetime").running);
        }

        function test_banner_opens_only_web_pages_data() {
            return [
                { "tag": "https", "url": "https://dl.tarvex.test/download/TarvexRemoteControl.exe", "enabled": true },
                { "tag": "http", "url": "http://dl.tarvex.test/x", "enabled": true },
                { "tag": "upper-case scheme", "url": "HTTPS://dl.tarvex.test/", "enabled": true },
                { "tag": "file", "url": "file:///usr/bin/xterm", "enabled": false },
                { "tag": "script", "url": "javascript:alert(1)", "enabled": false },
                { "tag": "no host", "url": "https:///x", "enabled": false },
                { "tag": "blank in it", "url": "https://dl.test/a b", "enabled": false },
                { "tag": "empty", "url": "", "enabled": false }
            ];
        }

        function test_banner_opens_only_web_pages(data) {
            var banner = createTemporaryObject(bannerComponent, root);
            verify(!banner.shown);
            banner.announce("6.22.0.0", data.url);
            verify(banner.shown);
            compare(findChild(banner, "newVersionText").text, "New version available 6.22.0.0");
            compare(findChild(banner, "downloadButton").enabled, data.enabled);
        }
    }
}
