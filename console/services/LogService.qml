import QtQml 2.15
import QtQml.Models 2.15
import "../js/misc.js" as Misc

// The console's log: the QML console while enabled, and in UI-debug mode also
// the lines the "DEBUG LOG" window shows.
QtObject {
    id: logService

    property bool enabled: true
    property bool uiDebug: false
    property bool production: true
    // The time now; tests put a clock of their own here.
    property var clock: function () { return new Date(); }
    property var started: ({})
    // The lines kept in UI-debug mode, oldest first.
    property ListModel lines: ListModel {}

    function log() {
        write(Array.prototype.slice.call(arguments));
    }

    function info() {
        write(Array.prototype.slice.call(arguments));
    }

    function logDev() {
        if (!production)
            write(Array.prototype.slice.call(arguments));
    }

    function time(name) {
        started[name] = clock().getTime();
    }

    function timeEnd(name, alertTime) {
        if (started[name] === undefined)
            return;
        var elapsed = clock().getTime() - started[name];
        delete started[name];
        if (alertTime !== undefined && elapsed > alertTime)
            write([name, elapsed, "ms, more than", alertTime, "ms"]);
        else
            write([name, elapsed, "ms"]);
    }

    // A login JSON text without its stored password, in production.
    function cut(text, what) {
        if (what === "AuthDataLastLogged" && production)
            return Misc.withoutCredentials(text);
        return text;
    }

    function write(pieces) {
        if (!enabled)
            return;
        console.log.apply(console, pieces);
        if (uiDebug)
            lines.append({ "line": Misc.debugLogLine(clock(), pieces) });
    }
}
