import QtQuick 2.15
import QtTest 1.15
import "../../console/js/GroupLinks.js" as GroupLinks

TestCase {
    id: testCase

    name: "GroupLinks"

    // Groups of the tree and the companies they belong to.
    readonly property var tree: ({ "5": 1, "6": 1, "9": 2 })

    function device(token, company, osType) {
        return { "mdm_token": token, "os_type": osType || 3, "company": { "id": company } };
    }

    function tokens(prefix, from, to) {
        var list = [];
        for (var i = from; i <= to; ++i)
            list.push(prefix + i);
        return list;
    }

    // The portal: devices by token, the tokens each company lists and the
    // devices of each group; failing names the requests that fail.
    function portalOf(row) {
        var portal = { "devices": {}, "companyTokens": row.companyTokens || {}, "groupDevices": {} };
        (row.portalDevices || []).forEach(function (d) { portal.devices[d.mdm_token] = d; });
        Object.keys(row.groupDevices || {}).forEach(function (gid) { portal.groupDevices[gid] = row.groupDevices[gid]; });
        return portal;
    }

    function run(row) {
        var portal = portalOf(row);
        var failing = row.failing || [];
        var record = { "requests": [], "updates": [], "changed": [], "answers": [] };
        var reply = function (kind, cb, data) {
            if (failing.indexOf(kind) >= 0)
                cb({ "status": 2 }, null);
            else
                cb({ "status": 1 }, data);
        };
        var context = {
            "groupCompany": function (gid) { return tree[String(gid)]; },
            "devices": function () { return row.listed || []; },
            "api": {
                "getByTokensDevicesInfo": function (list, cb) {
                    record.requests.push("bulk:" + list.join(","));
                    reply("bulk", cb, { "status": "SUCCESS", "data": list.filter(function (t) { return portal.devices[t]; })
                                                                        .map(function (t) { return portal.devices[t]; }),
                                        "info": list });
                },
                "getCompaniesDevicesTokens": function (ids, cb) {
                    record.requests.push("tokens:" + ids.join(","));
                    var listed = {};
                    ids.forEach(function (id) {
                        (portal.companyTokens[id] || []).forEach(function (t) { listed[t] = { "id": 1 }; });
                    });
                    reply("tokens", cb, { "data": { "model": { "tokens": listed } } });
                },
                "getGroupsDevicesInfo": function (ids, cb) {
                    record.requests.push("groups:" + ids.join(","));
                    var found = [];
                    ids.forEach(function (id) { found = found.concat(portal.groupDevices[id] || []); });
                    reply("groups", cb, { "status": "SUCCESS", "data": found });
                }
            },
            "updateList": function (update) {
                record.updates.push({ "data": update.data.map(function (d) { return d.mdm_token; }), "info": update.info });
            },
            "groupsLinksChanged": function (gids) { record.changed.push(gids); }
        };
        GroupLinks.apply({ "category": 4, "data": { "groups": row.entries } }, context,
                         function (result) { record.answers.push(result.status); });
        return record;
    }

    function test_apply_data() {
        var many = tokens("t", 1, 21);
        var big = tokens("r", 1, 12000);
        return [
            { "tag": "groups outside the tree send nothing",
              "entries": [{ "gid": 77, "cid": 3, "tokens": ["a"] }, { "gid": 78, "tokens": [] }],
              "requests": [], "updates": [], "changed": [], "answer": 1 },
            { "tag": "no entries", "entries": [], "requests": [], "updates": [], "changed": [], "answer": 1 },
            { "tag": "up to 20 tokens, one bulk request",
              "entries": [{ "gid": 5, "cid": 1, "tokens": ["a", "b", "c"] }],
              "portalDevices": [device("a", 1), device("b", 1, 1)],
              "requests": ["bulk:a,b,c"], "updates": [{ "data": ["a"], "info": ["b", "c"] }], "changed": [[5]], "answer": 1 },
            { "tag": "tokens of merged entries counted once",
              "entries": [{ "gid": 5, "tokens": ["a", "b"] }, { "gid": 6, "tokens": ["b", "a"] }],
              "portalDevices": [device("a", 1), device("b", 1, 4)],
              "requests": ["bulk:a,b"], "updates": [{ "data": ["a", "b"], "info": [] }], "changed": [[5, 6]], "answer": 1 },
            { "tag": "exactly 20 tokens still bulk", "entries": [{ "gid": 9, "tokens": tokens("t", 1, 20) }],
              "portalDevices": tokens("t", 1, 20).map(function (t) { return device(t, 2); }),
              "requests": ["bulk:" + tokens("t", 1, 20).join(",")], "updates": [{ "data": tokens("t", 1, 20), "info": [] }],
              "changed": [[9]], "answer": 1 },
            { "tag": "more than 20 tokens, tokens by company",
              "entries": [{ "gid": 5, "tokens": many }],
              "companyTokens": { "1": tokens("t", 1, 19).concat(["other"]) },
              "portalDevices": tokens("t", 1, 19).map(function (t) { return device(t, 1); }),
              "listed": tokens("t", 1, 10).map(function (t) { return device(t, 1); }),
              "requests": ["tokens:1", "bulk:" + tokens("t", 11, 19).join(",")],
              "updates": [{ "data": [], "info": ["t20", "t21"] }, { "data": tokens("t", 11, 19), "info": [] }],
              "changed": [[5]], "answer": 1 },
            { "tag": "more than 20 tokens, all known",
              "entries": [{ "gid": 5, "tokens": many }], "companyTokens": { "1": many },
              "listed": many.map(function (t) { return device(t, 1); }),
              "requests": ["tokens:1"], "updates": [], "changed": [], "answer": 1 },
            { "tag": "removals in batches of 5000",
              "entries": [{ "gid": 9, "tokens": big }], "companyTokens": { "2": [] },
              "requests": ["tokens:2"],
              "updates": [{ "data": [], "info": big.slice(0, 5000) }, { "data": [], "info": big.slice(5000, 10000) },
                          { "data": [], "info": big.slice(10000) }],
              "changed": [[9]], "answer": 1 },
            { "tag": "failing bulk changes nothing", "entries": [{ "gid": 5, "tokens": ["a"] }],
              "portalDevices": [device("a", 1)], "failing": ["bulk"],
              "requests": ["bulk:a"], "updates": [], "changed": [], "answer": 2 },
            { "tag": "failing bulk fails a message that also reloads a group",
              "entries": [{ "gid": 5, "tokens": ["a"] }, { "gid": 6, "tokens": [] }],
              "portalDevices": [device("a", 1)], "groupDevices": { "6": [device("g1", 1)] }, "failing": ["bulk"],
              "requests": ["bulk:a"], "updates": [], "changed": [], "answer": 2 },
            { "tag": "failing tokens by company changes nothing", "entries": [{ "gid": 5, "tokens": many }],
              "failing": ["tokens"], "requests": ["tokens:1"], "updates": [], "changed": [], "answer": 2 },
            { "tag": "group named without members reloads its devices", "entries": [{ "gid": 6, "tokens": [] }],
              "groupDevices": { "6": [device("g1", 1), device("phone", 1, 2)] },
              "requests": ["groups:6"], "updates": [{ "data": ["g1"], "info": [] }], "changed": [[6]], "answer": 1 },
            { "tag": "failing reload", "entries": [{ "gid": 6, "tokens": [] }], "failing": ["groups"],
              "requests": ["groups:6"], "updates": [], "changed": [], "answer": 2 },
            { "tag": "types as text", "entries": [{ "gid": 5, "tokens": ["a", "b", "c"] }],
              "portalDevices": [device("a", 1, "3"), device("b", 1, "4"), device("c", 1, "2")],
              "requests": ["bulk:a,b,c"], "updates": [{ "data": ["a", "b"], "info": ["c"] }], "changed": [[5]], "answer": 1 },
            { "tag": "a device of unreadable type stays", "entries": [{ "gid": 5, "tokens": ["a", "b"] }],
              "portalDevices": [device("a", 1, "3"), device("b", 1, "PC")],
              "requests": ["bulk:a,b"], "updates": [{ "data": ["a"], "info": [] }], "changed": [[5]], "answer": 1 },
            { "tag": "no device of readable type fails", "entries": [{ "gid": 5, "tokens": ["a", "b"] }],
              "portalDevices": [device("a", 1, "PC"), device("b", 1, true)],
              "requests": ["bulk:a,b"], "updates": [], "changed": [], "answer": 2 },
            { "tag": "group reloaded with types as text", "entries": [{ "gid": 6, "tokens": [] }],
              "groupDevices": { "6": [device("g1", 1, "4"), device("phone", 1, "1")] },
              "requests": ["groups:6"], "updates": [{ "data": ["g1"], "info": [] }], "changed": [[6]], "answer": 1 },
            { "tag": "group reloaded without a readable type", "entries": [{ "gid": 6, "tokens": [] }],
              "groupDevices": { "6": [device("g1", 1, "Mac")] }, "failing": [],
              "requests": ["groups:6"], "updates": [], "changed": [], "answer": 2 }
        ];
    }

    function test_apply(row) {
        var record = run(row);
        compare(record.requests, row.requests);
        compare(record.updates.length, row.updates.length);
        for (var i = 0; i < row.updates.length; ++i) {
            compare(record.updates[i].data, row.updates[i].data, "update " + i);
            compare(record.updates[i].info, row.updates[i].info, "update " + i);
        }
        compare(record.changed, row.changed);
        compare(record.answers, [row.answer]);
    }
}
