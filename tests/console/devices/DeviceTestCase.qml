import QtQuick 2.15
import QtTest 1.15
import "../../../console/models"
import "../../../console/services"
import "../portal"
import "../portal/PortalStandIn.js" as Portal

// Tests of the device collection over the controller's device list model and
// the portal stand-in: the console's objects around it, a generated world
// signed in, and a collection loaded from it.
TestCase {
    id: testCase

    readonly property string fennPath: "/api/rest/v1/web-rtc/fenn"
    readonly property string qelPath: "/api/rest/v1/web-rtc/qel"
    readonly property string groupPath: "/api/rest/v1/device-group/assigned-device-mdm-tokens-list"
    property var world: null
    // Connections closed without an answer (Qt sends a request once more when
    // its connection closes).
    readonly property var noConnection: ({ kind: "reset", times: 0 })

    property Api api: Api {}
    property SignedInUser user: SignedInUser {}
    property ConsoleRecorder recorder: ConsoleRecorder {}
    property Component collectionComponent: Component {
        DeviceCollection {
            qmodel: DeviceListModel
        }
    }

    function init() {
        Portal.clearFaults(testCase);
        recorder.install(user, api);
        recorder.reset();
        DeviceListModel.setFilterMode(0);
        DeviceListModel.setDeviceNameFilter("");
        DeviceListModel.setCompanyFilter("");
        DeviceListModel.setDeviceGroupFilter("");
    }

    // A generated world of the given size, signed in, with an empty log.
    function prepare(devices) {
        Portal.generate(testCase, { devices: devices });
        world = Portal.fixture(testCase);
        user.logouts = 0;
        user.login(Portal.signInMorva(testCase));
        Portal.clearLog(testCase);
    }

    function device(index) {
        return world.devices[index].portal;
    }

    function addFaults(path, rules) {
        (rules || []).forEach(function (rule) {
            var copy = JSON.parse(JSON.stringify(rule));
            copy.path = path;
            Portal.addFault(testCase, copy);
        });
    }

    // A collection with the world's devices loaded into the model.
    function loadedCollection(expected) {
        var collection = createTemporaryObject(collectionComponent, testCase);
        collection.loadNew();
        tryVerify(function () { return !collection.loading && collection.count === expected; }, Portal.WAIT_MS,
                  "devices in the list");
        compare(recorder.messages, []);
        return collection;
    }

    function statusOf(collection, token) {
        var found = collection.deviceByToken(token);
        return found ? found.current_status : -1;
    }
}
