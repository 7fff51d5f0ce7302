import QtQuick 2.15
import QtTest 1.15
import "../../console/js/PortalEvents.js" as PortalEvents
import "ManualClock.js" as ManualClock

TestCase {
    id: testCase

    name: "PortalEvents"

    readonly property int company: 2
    readonly property int group: 3
    readonly property int groupLink: 4
    readonly property int accessScope: 6
    readonly property int userRoles: 7

    function isSignedIn(entry) {
        return entry.id === 42;
    }

    // An aggregator over a manual clock whose processing answers with
    // outcome(message) (true: success) and records every call.
    function rig(outcome) {
        var fixture = { "clock": new ManualClock.ManualClock(0), "calls": [], "dropped": [] };
        fixture.aggregator = new PortalEvents.Aggregator({
            "clock": fixture.clock,
            "process": function (message, callback) {
                fixture.calls.push({ "time": fixture.clock.now(), "category": message.category,
                                     "data": JSON.parse(JSON.stringify(message.data)) });
                var ok = outcome ? outcome(message) : true;
                callback({ "status": ok ? 1 : 2 });
            },
            "dropped": function (message) { fixture.dropped.push(message.category); }
        });
        fixture.add = function (type, data) {
            fixture.aggregator.add(PortalEvents.messageOf(type, data, isSignedIn));
        };
        return fixture;
    }

    function test_message_data() {
        return [
            { "tag": "companies", "type": company, "data": [1, 2], "expected": { "companies": [1, 2] } },
            { "tag": "companies not a list", "type": company, "data": { "id": 1 }, "expected": null },
            { "tag": "groups, objects and bare ids", "type": group, "data": [{ "id": 5, "cid": 1, "name": "A" }, 6],
              "expected": { "groups": [{ "id": 5, "cid": 1, "name": "A" }, 6] } },
            { "tag": "groups not a list", "type": group, "data": "5", "expected": null },
            // An object whose "toString" is no function cannot be made a text:
            // such ids must not reach the processing, which keys on texts.
            { "tag": "groups of unusable ids left out", "type": group,
              "data": [{ "id": { "toString": 1 } }, { "id": 5, "cid": { "toString": 1 } }, { "toString": 1 }, null, 6,
                       { "id": 7, "cid": 1 }],
              "expected": { "groups": [6, { "id": 7, "cid": 1 }] } },
            { "tag": "group links", "type": groupLink, "data": [{ "gid": 5, "cid": 1, "tokens": ["t1"] }],
              "expected": { "groups": [{ "gid": 5, "cid": 1, "tokens": ["t1"] }] } },
            { "tag": "group link without tokens", "type": groupLink, "data": [{ "gid": 5, "cid": 1 }],
              "expected": { "groups": [{ "gid": 5, "cid": 1, "tokens": [] }] } },
            { "tag": "group link tokens not a list", "type": groupLink, "data": [{ "gid": 5, "cid": 1, "tokens": "t1" }],
              "expected": { "groups": [{ "gid": 5, "cid": 1, "tokens": [] }] } },
            { "tag": "group links of unusable groups and tokens left out", "type": groupLink,
              "data": [{ "gid": { "toString": 1 }, "tokens": ["t1"] }, { "gid": 5, "tokens": ["t2", { "toString": 1 }, null, 7] }],
              "expected": { "groups": [{ "gid": 5, "tokens": ["t2"] }] } },
            { "tag": "access scope companies only", "type": accessScope, "data": { "companies": [3] },
              "expected": { "companies": [3], "groups": [] } },
            { "tag": "access scope groups only", "type": accessScope, "data": { "groups": [{ "id": 9, "cid": 3 }] },
              "expected": { "companies": [], "groups": [{ "id": 9, "cid": 3 }] } },
            { "tag": "access scope groups of unusable ids left out", "type": accessScope,
              "data": { "groups": [{ "id": { "toString": 1 }, "cid": 3 }, { "id": 9, "cid": { "toString": 1 } }, { "id": 8, "cid": 3 }] },
              "expected": { "companies": [], "groups": [{ "id": 8, "cid": 3 }] } },
            { "tag": "access scope of neither", "type": accessScope, "data": { "users": [] }, "expected": null },
            { "tag": "user roles naming the signed-in user", "type": userRoles,
              "data": [{ "id": 7 }, { "id": 42, "role": "admin" }], "expected": { "user": { "id": 42, "role": "admin" } } },
            { "tag": "user roles without the signed-in user", "type": userRoles, "data": [{ "id": 7 }], "expected": null },
            { "tag": "user roles not a list", "type": userRoles, "data": { "id": 42 }, "expected": null },
            { "tag": "device kind is not queued", "type": 1, "data": ["t1"], "expected": null },
            { "tag": "user kind is not queued", "type": 5, "data": [{ "id": 42 }], "expected": null }
        ];
    }

    function test_message(data) {
        var message = PortalEvents.messageOf(data.type, data.data, isSignedIn);
        if (data.expected === null) {
            compare(message, null);
            return;
        }
        compare(message.category, data.type);
        compare(JSON.stringify(message.data), JSON.stringify(data.expected));
    }

    function test_signed_in_user_data() {
        var morva = { "authMode": 2, "userId": 42, "accountName": "tech" };
        var zelo = { "authMode": 1, "userId": 9, "accountName": "tech@msp.test" };
        return [
            { "tag": "portal user by id", "identity": morva, "entry": { "id": 42 }, "matches": true },
            { "tag": "portal user by id as text", "identity": morva, "entry": { "id": "42" }, "matches": true },
            { "tag": "portal user, other id", "identity": morva, "entry": { "id": 43, "username": "tech" }, "matches": false },
            { "tag": "platform user by e-mail", "identity": zelo,
              "entry": { "id": 1, "isZeloUser": true, "username": "tech@msp.test" }, "matches": true },
            { "tag": "platform e-mail of a portal account", "identity": zelo,
              "entry": { "id": 9, "isZeloUser": false, "username": "tech@msp.test" }, "matches": false },
            { "tag": "platform user, other e-mail", "identity": zelo,
              "entry": { "id": 9, "isZeloUser": true, "username": "other@msp.test" }, "matches": false },
            { "tag": "platform user by e-mail in other case", "identity": zelo,
              "entry": { "id": 1, "isZeloUser": true, "username": "Tech@MSP.test" }, "matches": true },
            { "tag": "platform account e-mail in other case", "identity": { "authMode": 1, "accountName": "TECH@msp.test" },
              "entry": { "id": 1, "isZeloUser": true, "username": "tech@msp.test" }, "matches": true },
            { "tag": "platform account without e-mail", "identity": { "authMode": 1, "accountName": "" },
              "entry": { "id": 1, "isZeloUser": true, "username": "" }, "matches": false },
            { "tag": "nobody signed in", "identity": null, "entry": { "id": 42 }, "matches": false },
            { "tag": "portal user without id", "identity": { "authMode": 2 }, "entry": { "id": null }, "matches": false },
            { "tag": "portal user id of no usable kind", "identity": morva, "entry": { "id": { "toString": 1 } },
              "matches": false },
            { "tag": "portal user id in a list", "identity": morva, "entry": { "id": [42] }, "matches": false }
        ];
    }

    function test_signed_in_user(data) {
        compare(PortalEvents.matchesIdentity(data.identity)(data.entry), data.matches);
    }

    function test_native_ids_data() {
        return [
            { "tag": "decimal texts", "object": { "ids": ["12", "7"] }, "ids": [12, 7] },
            { "tag": "numbers", "object": { "ids": [3] }, "ids": [3] },
            { "tag": "not numbers skipped", "object": { "ids": ["x", "4", null] }, "ids": [4] },
            { "tag": "groups member", "object": { "groups": ["5"] }, "ids": [5] },
            { "tag": "no list", "object": { "ids": "5" }, "ids": [] },
            { "tag": "not an object", "object": "5", "ids": [] }
        ];
    }

    function test_native_ids(data) {
        compare(PortalEvents.idsOf(data.object), data.ids);
    }

    function test_merge_data() {
        return [
            { "tag": "companies united", "type": company, "events": [[1, 2], [2, 3], [1]],
              "expected": { "companies": [1, 2, 3] } },
            { "tag": "group object replaces earlier entry", "type": group,
              "events": [[{ "id": 5, "name": "Old" }, 6], [{ "id": 5, "name": "New" }]],
              "expected": { "groups": [{ "id": 5, "name": "New" }, 6] } },
            { "tag": "bare group id keeps earlier object", "type": group,
              "events": [[{ "id": 5, "name": "Old" }], [5, 8]], "expected": { "groups": [{ "id": 5, "name": "Old" }, 8] } },
            { "tag": "bare id replaced by object", "type": group, "events": [[5], [{ "id": 5, "cid": 1 }]],
              "expected": { "groups": [{ "id": 5, "cid": 1 }] } },
            { "tag": "group links united per group", "type": groupLink,
              "events": [[{ "gid": 5, "cid": 1, "tokens": ["a", "b"] }], [{ "gid": 5, "cid": 1, "tokens": ["b", "c"] },
                                                                         { "gid": 6, "cid": 1, "tokens": ["d"] }]],
              "expected": { "groups": [{ "gid": 5, "cid": 1, "tokens": ["a", "b", "c"] },
                                       { "gid": 6, "cid": 1, "tokens": ["d"] }] } },
            { "tag": "access scope companies only", "type": accessScope,
              "events": [{ "companies": [1] }, { "companies": [2, 1] }], "expected": { "companies": [1, 2], "groups": [] } },
            { "tag": "access scope groups bring their companies", "type": accessScope,
              "events": [{ "companies": [1] }, { "groups": [{ "id": 9, "cid": 4 }, { "id": 10, "cid": 1 }] }],
              "expected": { "companies": [1, 4], "groups": [{ "id": 9, "cid": 4 }, { "id": 10, "cid": 1 }] } },
            { "tag": "user roles keep the earlier", "type": userRoles,
              "events": [[{ "id": 42, "role": "first" }], [{ "id": 42, "role": "second" }]],
              "expected": { "user": { "id": 42, "role": "first" } } }
        ];
    }

    function test_merge(data) {
        var fixture = rig();
        data.events.forEach(function (event) { fixture.add(data.type, event); });
        fixture.clock.advance(1000);
        compare(fixture.calls.length, 1);
        compare(JSON.stringify(fixture.calls[0].data), JSON.stringify(data.expected));
    }

    function test_priority_data() {
        return [
            { "tag": "reverse arrival", "arrivals": [groupLink, group, company, accessScope, userRoles],
              "order": [userRoles, accessScope, company, group, groupLink] },
            { "tag": "mixed with repeats", "arrivals": [group, company, group, groupLink, company, accessScope],
              "order": [accessScope, company, group, groupLink] },
            { "tag": "single kind", "arrivals": [group, group, group], "order": [group] }
        ];
    }

    function test_priority(data) {
        var fixture = rig();
        var samples = {};
        samples[company] = [1];
        samples[group] = [5];
        samples[groupLink] = [{ "gid": 5, "tokens": ["t"] }];
        samples[accessScope] = { "companies": [1] };
        samples[userRoles] = [{ "id": 42 }];
        data.arrivals.forEach(function (type) { fixture.add(type, samples[type]); });
        fixture.clock.advance(2000);
        compare(fixture.calls.map(function (call) { return call.category; }), data.order);
        compare(fixture.aggregator.queue.length, 0);
        verify(!fixture.aggregator.inProcess);
    }

    // When the first message is processed, for messages arriving at the given
    // times (ms).
    function test_start_delay_data() {
        return [
            { "tag": "one event waits a second", "arrivals": [0], "count": 1, "firstAt": 1000, "requests": 1 },
            { "tag": "three company events in a second, one request", "arrivals": [0, 400, 900], "count": 1,
              "firstAt": 1000, "requests": 1 },
            { "tag": "100 queued still wait", "arrivals": [0], "count": 100, "firstAt": 1000, "requests": 1 },
            { "tag": "the 101st starts at once", "arrivals": [0], "count": 101, "firstAt": 0, "requests": 1 },
            { "tag": "later events after the second", "arrivals": [0, 1500], "count": 1, "firstAt": 1000, "requests": 2 }
        ];
    }

    function test_start_delay(data) {
        var fixture = rig();
        var id = 1;
        var elapsed = 0;
        data.arrivals.forEach(function (time) {
            fixture.clock.advance(time - elapsed);
            elapsed = time;
            for (var i = 0; i < data.count; ++i)
                fixture.add(company, [id++]);
        });
        fixture.clock.advance(5000);
        compare(fixture.calls.length, data.requests);
        compare(fixture.calls[0].time, data.firstAt);
        if (data.requests === 1)
            compare(fixture.calls[0].data.companies.length, id - 1);
    }

    function test_start_waits_for_running_session() {
        var pending = null;
        var clock = new ManualClock.ManualClock(0);
        var calls = [];
        var aggregator = new PortalEvents.Aggregator({
            "clock": clock,
            "process": function (message, callback) { calls.push(clock.now()); pending = callback; }
        });
        aggregator.add(PortalEvents.messageOf(group, [5]));
        clock.advance(1000);
        compare(calls, [1000]);
        clock.advance(500);
        aggregator.add(PortalEvents.messageOf(group, [6]));
        clock.advance(3000);
        compare(calls, [1000]);
        // The running session has passed the group level: the new group
        // message waits for a session of its own.
        pending({ "status": 1 });
        clock.advance(8 + 999);
        compare(calls, [1000]);
        clock.advance(1);
        compare(calls, [1000, 5508]);
    }

    // Pauses after sessions whose two messages fail: outcomes lists, session
    // by session, whether the session fails.
    function test_backoff_data() {
        return [
            { "tag": "growing", "sessions": [false, false, false, false, false, false],
              "pauses": [4000, 8000, 32000, 128000, 240000, 240000] },
            { "tag": "success resets", "sessions": [false, false, true, false], "pauses": [4000, 8000, 0, 4000] }
        ];
    }

    function test_backoff(data) {
        var failing = true;
        var fixture = rig(function () { return !failing; });
        var pauses = [];
        data.sessions.forEach(function (succeeds) {
            failing = !succeeds;
            if (!fixture.aggregator.queue.length) {
                fixture.add(company, [1]);
                fixture.add(group, [5]);
            }
            fixture.clock.advance(Math.max(1000, fixture.aggregator.backoffLeft()) + 100);
            pauses.push(fixture.aggregator.backoffInterval());
        });
        compare(pauses, data.pauses);
    }

    // A new message during a pause: at once when much of the pause remains or
    // the queue floods, else after the pause.
    function test_backoff_cut_short_data() {
        return [
            { "tag": "240 s pause, 200 s left", "failedSessions": 5, "after": 40000, "count": 1, "immediate": true },
            { "tag": "240 s pause, 100 s left", "failedSessions": 5, "after": 140000, "count": 1, "immediate": false },
            { "tag": "240 s pause, 401st message", "failedSessions": 5, "after": 140000, "count": 399, "immediate": true },
            { "tag": "240 s pause, 400th message", "failedSessions": 5, "after": 140000, "count": 398, "immediate": false },
            { "tag": "128 s pause just started", "failedSessions": 4, "after": 0, "count": 1, "immediate": true },
            { "tag": "4 s pause", "failedSessions": 1, "after": 0, "count": 1, "immediate": false }
        ];
    }

    function test_backoff_cut_short(data) {
        var failing = true;
        var fixture = rig(function () { return !failing; });
        fixture.add(company, [1]);
        fixture.add(group, [5]);
        for (var i = 0; i < data.failedSessions; ++i)
            fixture.clock.advance(Math.max(1000, fixture.aggregator.backoffLeft()) + 100);
        verify(fixture.aggregator.isBackingOff());
        fixture.clock.advance(data.after);
        failing = false;
        var before = fixture.calls.length;
        for (var n = 0; n < data.count; ++n)
            fixture.add(groupLink, [{ "gid": n, "tokens": [] }]);
        compare(fixture.calls.length > before, data.immediate);
        compare(fixture.aggregator.isBackingOff(), !data.immediate);
        if (data.immediate)
            compare(fixture.aggregator.errorLevel, 1);
    }

    function test_always_failing_message_dropped() {
        var fixture = rig(function (message) { return message.category !== company; });
        fixture.add(company, [1]);
        var sessions = 0;
        while (fixture.aggregator.queue.length && sessions < 50) {
            fixture.add(group, [sessions]);
            fixture.clock.advance(Math.max(1000, fixture.aggregator.backoffLeft()) + 100);
            ++sessions;
        }
        compare(fixture.dropped, [company]);
        compare(fixture.calls.filter(function (call) { return call.category === company; }).length, 10);
        compare(fixture.aggregator.queue.length, 0);
    }

    function test_failed_message_retried_after_others() {
        var fixture = rig(function (message) { return !(message.category === company && fixture.calls.length === 1); });
        fixture.add(company, [1]);
        fixture.add(group, [5]);
        fixture.clock.advance(1000 + 8);
        compare(fixture.calls.map(function (call) { return call.category; }), [company, group]);
        verify(!fixture.aggregator.isBackingOff());
        fixture.clock.advance(8 + 1000);
        compare(fixture.calls.map(function (call) { return call.category; }), [company, group, company]);
        compare(fixture.aggregator.queue.length, 0);
    }

    // A kind the session already passed waits for the next session without
    // counting as a failure.
    function test_higher_kind_during_session_waits() {
        var pending = null;
        var clock = new ManualClock.ManualClock(0);
        var calls = [];
        var aggregator = new PortalEvents.Aggregator({
            "clock": clock,
            "process": function (message, callback) { calls.push([message.category, clock.now()]); pending = callback; }
        });
        aggregator.add(PortalEvents.messageOf(group, [5]));
        clock.advance(1000);
        aggregator.add(PortalEvents.messageOf(userRoles, [{ "id": 42 }], isSignedIn));
        pending({ "status": 1 });
        pending({ "status": 2 });
        clock.advance(8);
        verify(!aggregator.isBackingOff());
        clock.advance(1000);
        compare(calls, [[group, 1000], [userRoles, 2008]]);
        verify(!aggregator.isBackingOff());
    }

    // A fault while applying a message fails that message; the session and
    // the later ones go on.
    function test_throwing_processing_fails_its_message() {
        var clock = new ManualClock.ManualClock(0);
        var calls = [];
        var aggregator = new PortalEvents.Aggregator({
            "clock": clock,
            "process": function (message, callback) {
                calls.push(message.category);
                if (message.category === company && calls.length === 1)
                    throw new TypeError("unusable data");
                callback({ "status": 1 });
            }
        });
        aggregator.add(PortalEvents.messageOf(company, [1]));
        aggregator.add(PortalEvents.messageOf(group, [5]));
        ignoreWarning("Portal change of kind 2 failed: TypeError: unusable data");
        clock.advance(1000 + 8);
        compare(calls, [company, group]);
        clock.advance(8 + 1000);
        compare(calls, [company, group, company]);
        compare(aggregator.queue.length, 0);
        verify(!aggregator.inProcess);
        verify(!aggregator.isBackingOff());
    }

    function test_clear_ignores_late_answer() {
        var pending = null;
        var clock = new ManualClock.ManualClock(0);
        var calls = 0;
        var aggregator = new PortalEvents.Aggregator({
            "clock": clock,
            "process": function (message, callback) { ++calls; pending = callback; }
        });
        aggregator.add(PortalEvents.messageOf(company, [1]));
        clock.advance(1000);
        aggregator.clear();
        pending({ "status": 2 });
        compare(aggregator.queue.length, 0);
        verify(!aggregator.isBackingOff());
        clock.advance(10000);
        compare(calls, 1);
    }
}
