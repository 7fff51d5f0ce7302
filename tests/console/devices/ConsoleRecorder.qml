import QtQml 2.15
import "../../../console/services"
import "../../../console/js/app.js" as App

// What the device page needs of the console around it, recording what it
// asks for: the message tile, the native link's takeover call, telemetry, and
// the event hub. install() hands them and the user and API to the App library.
QtObject {
    id: recorder

    property var messages: []
    property int cleared: 0
    property var opened: []
    property var telemetry: []

    property QtObject notifications: QtObject {
        function showMessageError(text) {
            recorder.messages.push(text);
        }
        function clear() {
            recorder.cleared += 1;
        }
    }
    property QtObject qtApi: QtObject {
        function openFennOnDevice(deviceToken, method, link) {
            recorder.opened.push({ token: deviceToken, method: method, link: link });
        }
    }
    property QtObject statistic: QtObject {
        function eventApi(name, message, data) {
            recorder.telemetry.push({ name: name, message: message, data: data, error: false });
        }
        function eventApiError(name, message, data) {
            recorder.telemetry.push({ name: name, message: message, data: data, error: true });
        }
    }
    property AppEvents events: AppEvents {
        communication: QtObject {
            function setAuthData(data) {
            }
            function signalUserLoggedIn(data) {
            }
            function signalUserLoggedOut() {
            }
        }
    }

    function install(user, api) {
        App.user = user;
        App.api = api;
        App.notifications = notifications;
        App.qtApi = qtApi;
        App.statistic = statistic;
        App.events = events;
        App.takeOverVncOnly = false;
        App.debugMode = false;
    }

    function reset() {
        messages = [];
        cleared = 0;
        opened = [];
        telemetry = [];
    }

    // The telemetry errors as "name message" texts.
    function errors() {
        return telemetry.filter(function (e) { return e.error; }).map(function (e) { return e.name + " " + e.message; });
    }
}
