import QtQml 2.15

// The native link as the console's scripts see it, over a map of stored texts;
// it records the events and telemetry the scripts send.
QtObject {
    property var store: ({})
    property var events: []
    property var logs: []
    property var opened: []

    function getValue(key) {
        return store[key];
    }
    function setValue(key, value) {
        store[key] = String(value);
    }
    function getAuthData() {
        return store.AuthData === undefined ? "" : store.AuthData;
    }
    function setAuthData(data) {
        store.AuthData = String(data);
    }
    function jsEvent(name, value) {
        events.push([name, String(value)]);
    }
    function jsLog(severity, json) {
        logs.push([severity, json]);
    }
    function jsOpen(cmd, value, token) {
        opened.push([cmd, value, token]);
    }
}
