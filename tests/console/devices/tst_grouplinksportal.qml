import QtQuick 2.15
import QtTest 1.15
import "../../../console/models"
import "../../../console/services"
import "../../../console/js/PortalEvents.js" as PortalEvents
import "../portal/PortalStandIn.js" as Portal

// A change of device-group membership applied to the device list from the
// portal stand-in's bulk device information, with the device type written
// the ways a portal may write it.
DeviceTestCase {
    id: testCase

    name: "GroupLinksPortal"

    property Component structureComponent: Component {
        Structure {
            api: testCase.api
            autoLoad: false
        }
    }
    property Component managerComponent: Component {
        PortalEventsManager {
            api: testCase.api
            events: testCase.recorder.events
        }
    }

    // listed: whether group 101's devices are in the list afterwards, with
    // the type shown; status: the message's result.
    function test_deviceTypes_data() {
        var S = PortalEvents.SUCCESS;
        var E = PortalEvents.ERROR;
        return [
            { tag: "Windows as a number", osType: 3, status: S, listed: true, shownType: 3 },
            { tag: "Windows as text", osType: "3", status: S, listed: true, shownType: 3 },
            { tag: "macOS as text", osType: "4", status: S, listed: true, shownType: 4 },
            { tag: "macOS as text with blanks", osType: " 4 ", status: S, listed: true, shownType: 4 },
            { tag: "a phone as text", osType: "2", status: S, listed: false },
            // The devices stay as the list knew them, and the change is tried again later.
            { tag: "a type that is no number", osType: "Windows", status: E, listed: true, shownType: "before" },
            { tag: "no type", osType: null, status: E, listed: true, shownType: "before" },
            { tag: "a fractional type", osType: 3.5, status: E, listed: true, shownType: "before" }
        ];
    }

    function test_deviceTypes(row) {
        prepare(12);
        var collection = loadedCollection(12);
        var structure = createTemporaryObject(structureComponent, testCase);
        var treeLoaded = false;
        structure.loadData(function (tree) { treeLoaded = tree !== false; });
        tryVerify(function () { return treeLoaded; }, Portal.WAIT_MS, "tree");
        var members = world.devices.filter(function (d) { return d.groupId === 101; });
        verify(members.length > 0);
        var tokens = members.map(function (d) { return d.portal.mdm_token; });
        tokens.forEach(function (token) {
            Portal.admin(testCase, "PATCH", "/devices/" + token, { portal: { os_type: row.osType } });
        });
        var changed = [];
        recorder.events.groupsLinksChanged.connect(function (ids) { changed.push(ids); });
        var manager = createTemporaryObject(managerComponent, testCase, { structure: structure, devices: collection });
        var answer = null;
        manager.processMessage({ category: PortalEvents.GROUP_LINK, data: { groups: [{ gid: 101, cid: 1, tokens: tokens }] } },
                               function (result) { answer = result; });
        tryVerify(function () { return answer !== null; }, Portal.WAIT_MS, "the message's result");
        compare(answer.status, row.status);
        compare(Portal.bodies(testCase, Portal.BULK), [{ mdmTokens: tokens }]);
        compare(collection.count, row.listed ? 12 : 12 - members.length);
        members.forEach(function (member) {
            var shown = collection.deviceByToken(member.portal.mdm_token);
            compare(shown !== null, row.listed, member.portal.name);
            if (row.listed)
                compare(shown.os_type, row.shownType === "before" ? member.portal.os_type : row.shownType, member.portal.name);
        });
        compare(changed.length, row.status === PortalEvents.SUCCESS ? 1 : 0);
        compare(recorder.messages, []);
    }
}
