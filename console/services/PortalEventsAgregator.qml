import QtQml 2.15
import "../js/PortalEvents.js" as PortalEvents

// Portal change events of the signed-in user's session: queued, merged by
// kind and handed one merged message at a time to processMessage.
QtObject {
    id: agregator

    // The event hub whose portal events are queued.
    property var events: null
    // The signed-in user (identity) whose entry a user-roles event must hold.
    property var user: null
    // Telemetry for the messages given up after failing again and again.
    property var statistic: null
    // processMessage(message, callback): applies one merged message.
    property var processMessage: null
    // Milliseconds since the epoch.
    property var now: function () { return Date.now(); }

    property var aggregator: new PortalEvents.Aggregator({
        "clock": { "now": function () { return agregator.now(); }, "setTimeout": startTimeout, "clearTimeout": stopTimeout },
        "process": function (message, callback) {
            if (typeof agregator.processMessage === "function")
                agregator.processMessage(message, callback);
            else
                callback({ "status": PortalEvents.ERROR });
        },
        "dropped": function (message) {
            if (agregator.statistic)
                agregator.statistic.event("WARNING", "PortalEvents", "error", "MessageDropped",
                                          "A portal change kept failing and was given up",
                                          { "portalEventType": message.category, "tries": message.tries });
        }
    })

    property Component timeoutComponent: Timer {
        property var action: null

        repeat: false
        onTriggered: {
            var run = action;
            destroy();
            run();
        }
    }

    function startTimeout(action, ms) {
        var timer = timeoutComponent.createObject(agregator, { "interval": ms, "action": action });
        timer.start();
        return timer;
    }

    function stopTimeout(timer) {
        timer.stop();
        timer.destroy();
    }

    function add(type, data) {
        var message = PortalEvents.messageOf(type, data, PortalEvents.matchesIdentity(user ? user.identity : null));
        if (message !== null)
            aggregator.add(message);
    }

    function clear() {
        aggregator.clear();
    }

    property Connections eventsConnection: Connections {
        target: agregator.events
        function onPortalEvent(type, data) {
            agregator.add(type, data);
        }
    }

    Component.onDestruction: aggregator.clear()
}
