import QtQuick 2.15
import QtTest 1.15
import "../../console/enums"
import "../../console/services"
import "../../console/js/PortalEvents.js" as PortalEvents

// The device page's event queue over real timers and the event hub.
Item {
    id: root

    TestCase {
        id: testCase

        name: "PortalEventsAgregator"

        Component {
            id: rigComponent

            Item {
                property alias events: hub
                property alias agregator: queue
                property var processed: []
                property var answer: 1

                AppEvents {
                    id: hub
                }
                PortalEventsAgregator {
                    id: queue

                    events: hub
                    user: ({ "identity": { "authMode": 2, "userId": 42 } })
                    processMessage: function (message, callback) {
                        processed.push({ "category": message.category, "data": message.data });
                        callback({ "status": answer });
                    }
                }
            }
        }

        function test_burst_becomes_one_message_per_kind() {
            var rig = createTemporaryObject(rigComponent, root);
            rig.events.emitPortalEvent(PortalEventType._COMPANY, [1]);
            rig.events.emitPortalEvent(PortalEventType._GROUP, [7]);
            rig.events.emitPortalEvent(PortalEventType._COMPANY, [2, 1]);
            rig.events.emitPortalEvent(PortalEventType._USER_ROLES_LIST, [{ "id": 5 }]);
            rig.events.emitPortalEvent(PortalEventType._COMPANY, [3]);
            rig.events.emitPortalEvent(PortalEventType._USER_ROLES_LIST, [{ "id": 42, "role": "tech" }]);
            compare(rig.processed.length, 0);
            tryCompare(rig.processed, "length", 3, 5000);
            compare(JSON.stringify(rig.processed), JSON.stringify([
                { "category": PortalEventType._USER_ROLES_LIST, "data": { "user": { "id": 42, "role": "tech" } } },
                { "category": PortalEventType._COMPANY, "data": { "companies": [1, 2, 3] } },
                { "category": PortalEventType._GROUP, "data": { "groups": [7] } }
            ]));
        }

        Component {
            id: telemetryRigComponent

            Item {
                property alias agregator: queue
                property var logs: []

                PortalEventsAgregator {
                    id: queue

                    statistic: StatisticService {
                        communication: QtObject {
                            function sendLog(level, text) {
                                logs.push({ "level": level, "record": JSON.parse(text) });
                            }
                        }
                    }
                    processMessage: function (message, callback) {
                        callback({ "status": 2 });
                    }
                }
            }
        }

        // A message that fails its last try is given up with a warning that
        // names its kind beside the warning's own category.
        function test_dropped_message_warning_data() {
            return [
                { "tag": "companies", "type": PortalEventType._COMPANY, "data": { "companies": [1] } },
                { "tag": "groups", "type": PortalEventType._GROUP, "data": { "groups": [7] } },
                { "tag": "group links", "type": PortalEventType._GROUP_LINK, "data": { "groups": [] } }
            ];
        }

        function test_dropped_message_warning(data) {
            var rig = createTemporaryObject(telemetryRigComponent, root);
            var lastTry = PortalEvents.MAX_TRIES - 1;
            rig.agregator.aggregator.add({ "category": data.type, "data": data.data, "tries": lastTry });
            tryCompare(rig.logs, "length", 1, 5000);
            compare(rig.logs[0].level, 4);
            compare(rig.logs[0].record, {
                "category": "PortalEvents", "type": "error", "name": "MessageDropped",
                "message": "A portal change kept failing and was given up",
                "portalEventType": data.type, "tries": PortalEvents.MAX_TRIES
            });
        }

        function test_failures_start_a_pause() {
            var rig = createTemporaryObject(rigComponent, root);
            rig.answer = 2;
            rig.events.emitPortalEvent(PortalEventType._COMPANY, [1]);
            rig.events.emitPortalEvent(PortalEventType._GROUP, [7]);
            tryCompare(rig.processed, "length", 2, 5000);
            verify(rig.agregator.aggregator.isBackingOff());
            compare(rig.agregator.aggregator.backoffInterval(), 4000);
            rig.agregator.clear();
            verify(!rig.agregator.aggregator.isBackingOff());
        }
    }
}
