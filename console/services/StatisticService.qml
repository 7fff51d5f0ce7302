import QtQml 2.15

// Telemetry events of the console, sent through the native link.
QtObject {
    id: statisticService

    property var communication: null

    readonly property var severities: ({ "EMERGENCY": 0, "ALERT": 1, "CRITICAL": 2, "ERROR": 3, "WARNING": 4,
                                          "NOTICE": 5, "INFO": 6, "DEBUG": 7 })

    // A syslog level from its name or number; anything else is INFO.
    function severityOf(severity) {
        if (typeof severity === "number" && severity >= 0 && severity <= 7 && Math.floor(severity) === severity)
            return severity;
        var level = severities[String(severity).toUpperCase()];
        return level === undefined ? severities.INFO : level;
    }

    // data adds members to the record; it never replaces the event's own
    // category, type, name or message.
    function event(severity, category, type, name, message, data) {
        var record = { "category": category, "type": type, "name": name, "message": message };
        if (data && typeof data === "object") {
            for (var key in data) {
                if (Object.prototype.hasOwnProperty.call(data, key) && !Object.prototype.hasOwnProperty.call(record, key))
                    record[key] = data[key];
            }
        }
        communication.sendLog(severityOf(severity), JSON.stringify(record));
    }

    function eventApi(name, message, data) {
        event("INFO", "API", "event", name, message, data);
    }

    function eventApiError(name, message, data) {
        event("ERROR", "API", "error", name, message, data);
    }
}
