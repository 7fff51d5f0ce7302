// Feeds portal change events and the portal's answers to the console's event
// processing: the event made into a message, merged with a copy of itself, then
// applied to a small tree and device list against a portal whose every answer
// is the same text (or fails). The processing must answer exactly once with a
// known result and leave a tree; a script exception counts as a failure.
// Input: one byte choosing the kind of event (low bits) and failing answers
// (high bit), then JSON text: {"event": ..., "reply": ...}, or one value that
// is both.

#include "scriptharness.h"

#include <QVariant>

#include <cstdint>
#include <cstdlib>

namespace {

const char HARNESS[] = R"(
import QtQml 2.15
import "PortalEvents.js" as PortalEvents
import "PortalChanges.js" as PortalChanges
import "GroupLinks.js" as GroupLinks

QtObject {
    // The way the last input went, for the fuzzer: the kind, the portal calls
    // made and the answer.
    property string path

    function startTree() {
        return [{ extraData: { id: 1, name: "Acme", nodeType: 1 },
                  nodes: [{ extraData: { id: 101, name: "Office", nodeType: 2, companyId: 1 } }] },
                { extraData: { id: 2, name: "Globex", nodeType: 1 }, nodes: [] }];
    }

    function run(kind, failing, text) {
        var parsed;
        try {
            parsed = JSON.parse(text);
        } catch (e) {
            parsed = text;
        }
        var both = parsed !== null && typeof parsed === "object" && "event" in parsed && "reply" in parsed;
        var event = both ? parsed.event : parsed;
        var reply = both ? parsed.reply : parsed;
        var type = PortalEvents.PRIORITY[kind % PortalEvents.PRIORITY.length];
        var message = PortalEvents.messageOf(type, event, function (entry) { return entry.id === 7001; });
        path = type + " " + failing + " " + (message === null ? "no message" : "");
        if (message === null)
            return true;
        PortalEvents.merge(message, JSON.parse(JSON.stringify(message)));

        var answer = function (cb) {
            if (failing)
                cb({ status: 2, code: 500 }, undefined);
            else
                cb({ status: 1, code: 200 }, reply);
        };
        var calls = [];
        var api = {
            getStructure: function (cb) {
                calls.push("getStructure");
                answer(cb);
            }
        };
        ["getCompaniesInfo", "getStructureByCompanies", "getCompaniesDevices", "getGroupsDevicesInfo",
         "getCompaniesDevicesTokens", "getByTokensDevicesInfo"].forEach(function (name) {
            api[name] = function (ids, cb) {
                calls.push(name);
                answer(cb);
            };
        });
        var tree = startTree();
        var context = {
            api: api,
            tree: function () { return tree; },
            setTree: function (companies) { tree = companies; },
            companiesRemoved: function () {},
            groupsRemoved: function () {},
            groupCompany: function (gid) {
                for (var i = 0; i < tree.length; ++i) {
                    if (tree[i].nodes.some(function (g) { return String(g.extraData.id) === String(gid); }))
                        return tree[i].extraData.id;
                }
                return undefined;
            },
            devices: function () { return [{ mdm_token: "a", company: { id: 1 } }]; },
            updateList: function (update) {
                if (!Array.isArray(update.data) || !Array.isArray(update.info))
                    throw new Error("bad update");
            },
            groupsLinksChanged: function () {}
        };
        var answers = [];
        var done = function (result) { answers.push(result.status); };
        var data = message.data;
        if (type === PortalEvents.COMPANY)
            PortalChanges.applyCompanies(data.companies, context, done);
        else if (type === PortalEvents.GROUP)
            PortalChanges.applyGroups(data.groups, context, done);
        else if (type === PortalEvents.ACCESS_SCOPE)
            PortalChanges.applyAccessScope(data, context, done);
        else if (type === PortalEvents.USER_ROLES_LIST)
            PortalChanges.applyUserRoles(context, done);
        else
            GroupLinks.apply(message, context, done);
        path += calls.join(",") + " " + answers.join(",") + " " + (Array.isArray(tree) ? Math.min(tree.length, 4) : "-");
        return answers.length === 1 && (answers[0] === 1 || answers[0] === 2) && Array.isArray(tree);
    }
}
)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    QObject* object = fuzz::scriptHarness("fuzz_portalchange", HARNESS);
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));
    QVariant ok;
    if (!QMetaObject::invokeMethod(object, "run", Q_RETURN_ARG(QVariant, ok), Q_ARG(QVariant, int(data[0] & 0x7f)),
                                   Q_ARG(QVariant, (data[0] & 0x80) != 0), Q_ARG(QVariant, body)) ||
        !ok.toBool())
        std::abort();
    fuzz::notePath(object->property("path").toString());
    fuzz::collectScriptGarbage();
    return 0;
}
