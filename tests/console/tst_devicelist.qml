import QtQuick 2.15
import QtTest 1.15
import "../../console/js/DeviceList.js" as DeviceList

// How the device page reads takeover replies and takeover types, hostile
// shapes included.
TestCase {
    name: "DeviceList"

    // The row's system icon, for types as the model or a portal may give them.
    function test_osIcon_data() {
        return [
            { tag: "Windows", osType: 3, status: 2, icon: "img/brander/windows-online.png" },
            { tag: "macOS", osType: 4, status: 0, icon: "img/brander/apple-offline.png" },
            { tag: "macOS as text", osType: "4", status: 2, icon: "img/brander/apple-online.png" },
            { tag: "iOS as text", osType: " 2", status: 1, icon: "img/brander/apple-online.png" },
            { tag: "Android as text", osType: "1", status: 0, icon: "img/brander/android-offline.png" },
            { tag: "no type", osType: undefined, status: 5, icon: "img/brander/windows-online.png" },
            { tag: "a type that is no number", osType: "Mac", status: 0, icon: "img/brander/windows-offline.png" }
        ];
    }

    function test_osIcon(row) {
        compare(DeviceList.osIcon(row.osType, row.status), row.icon);
    }

    function test_takeoverReply_data() {
        var link = "fenn://abc.loxi@acme.morva.test/?params=x";
        return [
            { tag: "one link", reply: { "t": { status: 1, message: link } }, links: [link], errors: 0, failure: 0 },
            { tag: "no entries", reply: {}, links: [], errors: 0, failure: 3 },
            { tag: "a list", reply: [{ status: 1, message: link }], links: [], errors: 0, failure: 2 },
            { tag: "null", reply: null, links: [], errors: 0, failure: 2 },
            { tag: "a text", reply: "fenn://x", links: [], errors: 0, failure: 2 },
            { tag: "entry is null", reply: { "t": null }, links: [], errors: 1, failure: 0 },
            { tag: "entry is a text", reply: { "t": link }, links: [], errors: 1, failure: 0 },
            { tag: "status as text", reply: { "t": { status: "1", message: link } }, links: [], errors: 1, failure: 0 },
            { tag: "link that is no text", reply: { "t": { status: 1, message: { a: 1 } } }, links: [], errors: 1,
              failure: 0 },
            { tag: "empty link", reply: { "t": { status: 1, message: "" } }, links: [], errors: 1, failure: 0 },
            { tag: "link and refusal", reply: { "a": { status: 1, message: link }, "b": { status: 7 } }, links: [link],
              errors: 1, failure: 0 }
        ];
    }

    function test_takeoverReply(row) {
        var outcome = DeviceList.readTakeoverReply(row.reply);
        compare(outcome.links.map(function (l) { return l.link; }), row.links);
        compare(outcome.errors.length, row.errors);
        compare(outcome.failure, row.failure);
        outcome.errors.forEach(function (text) { compare(typeof text, "string"); verify(text.length > 0); });
    }

    function test_refusalText_data() {
        return [
            { tag: "message of an unknown status", entry: { status: 42, message: "Try later" }, text: "Try later" },
            { tag: "unknown status without message", entry: { status: 42 },
              text: "Problems on generate takeover link for device" },
            { tag: "message that is no text", entry: { status: 42, message: 5 },
              text: "Problems on generate takeover link for device" },
            { tag: "known status wins over its message", entry: { status: 2, message: "x" },
              text: "The target device now offline on Portal" }
        ];
    }

    function test_refusalText(row) {
        compare(DeviceList.takeoverRefusal(row.entry), row.text);
    }

    function test_pathOfType_data() {
        return [
            { tag: "empty, device supports the newer viewer", type: "", support: true, vncOnly: false, path: "new" },
            { tag: "empty, older viewer only", type: "", support: true, vncOnly: true, path: "old" },
            { tag: "empty, device without it", type: "", support: false, vncOnly: false, path: "old" },
            { tag: "1", type: "1", support: false, vncOnly: false, path: "new" },
            { tag: "01", type: "01", support: false, vncOnly: false, path: "new" },
            { tag: "0", type: "0", support: true, vncOnly: false, path: "old" },
            { tag: "-1", type: "-1", support: true, vncOnly: false, path: "old" },
            { tag: "11", type: "11", support: true, vncOnly: false, path: "old" },
            { tag: "1.5", type: "1.5", support: true, vncOnly: false, path: "old" },
            { tag: "no number", type: "qel", support: true, vncOnly: false, path: "old" },
            { tag: "missing", type: undefined, support: true, vncOnly: false, path: "new" }
        ];
    }

    function test_pathOfType(row) {
        compare(DeviceList.pathOfType(row.type, { is_support_new_qel_takeover: row.support }, row.vncOnly), row.path);
    }
}
