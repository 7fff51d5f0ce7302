.pragma library
.import "app.js" as App
.import "Fn.js" as Fn

// The device page's pure part: the texts of failed loads and takeovers, the
// count line, the row icons, and how a takeover-link reply is read.

var FILTER_ALL = 0;
var FILTER_ONLINE = 1;
var FILTER_OFFLINE = 2;

var STATUS_OFFLINE = 0;
var STATUS_ONLINE = 1;
var STATUS_READY = 2;
var STATUS_CONNECTING = 3;
var STATUS_SESSION = 4;
var STATUS_ERROR = 5;

var PATH_OLD = "old";
var PATH_NEW = "new";

var ALL_DEVICES_PAGE_SIZE = 3000;

// The message of one failed device page of the full load.
function loadErrorText(code) {
    switch (code) {
    case App.ERROR_RESPONSE.NO_CONNECTION:
        return qsTr("Connection problems on load device list");
    case App.ERROR_RESPONSE.BAD_DATA:
        return qsTr("Load device list error: wrong response data");
    case App.ERROR_RESPONSE.EMPTY:
        return qsTr("Load device list error: empty response data");
    case App.ERROR_RESPONSE.NOT_AUTHORIZED:
        return qsTr("You are not authorized.");
    case App.ERROR_RESPONSE.FORBIDDEN:
        return qsTr("Load device list permission denied");
    default:
        return qsTr("Server returned error with code %1").arg(code);
    }
}

// The same for the load of the shortcut, which words two of them apart.
function shortcutLoadErrorText(code) {
    switch (code) {
    case App.ERROR_RESPONSE.FORBIDDEN:
        return qsTr("Load device list error: permission denied");
    case App.ERROR_RESPONSE.NO_CONNECTION:
    case App.ERROR_RESPONSE.BAD_DATA:
    case App.ERROR_RESPONSE.EMPTY:
    case App.ERROR_RESPONSE.NOT_AUTHORIZED:
        return loadErrorText(code);
    default:
        return qsTr("Load device list error: code %1").arg(code);
    }
}

// The one message at the end of a load, or "" when every page loaded.
// errors maps page numbers to codes; textOf words one page's code; complete
// is false when the load stopped before its last page, which leaves the list
// short even when no page failed.
function loadSummary(errors, pageCount, textOf, complete) {
    var pages = Object.keys(errors || {});
    if (pages.length === 0)
        return complete === false ? qsTr("Not all devices loaded") : "";
    if (pageCount <= 1)
        return textOf(errors[pages[0]]);
    return qsTr("Not all devices loaded");
}

// The telemetry message of a failed portal call.
function failureEvent(code) {
    switch (code) {
    case App.ERROR_RESPONSE.BAD_DATA:
        return "BAD_RESPONSE_DATA";
    case App.ERROR_RESPONSE.EMPTY:
        return "EMPTY_RESPONSE";
    case App.ERROR_RESPONSE.NO_CONNECTION:
        return "NO_CONNECTION";
    default:
        return "RESPONSE_CODE_" + code;
    }
}

function informationLine(loading, count) {
    if (loading)
        return qsTr("Loading");
    if (count === 0)
        return qsTr("No devices");
    if (count === 1)
        return qsTr("1 device");
    return qsTr("%1 devices").arg(count);
}

function emptyListText(searchText) {
    return searchText ? qsTr("No search result") : qsTr("No devices available");
}

function isOnline(status) {
    return status >= STATUS_ONLINE && status <= STATUS_ERROR;
}

function statusIcon(status) {
    var names = {
        1: "online-user-not-logged.png",
        2: "online-user-is-logged.png",
        3: "online-session-in-progress.png",
        4: "online-session-in-progress.png",
        5: "online-error.png"
    };
    return "img/brander/" + (names[status] || "offline.png");
}

function osIcon(osType, status) {
    osType = Fn.wholeNumber(osType);
    var family = "windows";
    if (osType === App.OS_TYPE_ENUM.IOS || osType === App.OS_TYPE_ENUM.OSX)
        family = "apple";
    else if (osType === App.OS_TYPE_ENUM.ANDROID)
        family = "android";
    return "img/brander/" + family + (isOnline(status) ? "-online" : "-offline") + ".png";
}

// The row's takeover button: shown for devices that allow takeovers, active
// only while the device is ready.
function takeoverShown(device) {
    return device.takeover_enable === true;
}

function takeoverActive(device) {
    return takeoverShown(device) && device.current_status === STATUS_READY;
}

// A takeover type from the native side: "1" asks for the newer viewer, any
// other text for the older one; "" leaves the choice to the device.
function pathOfType(takeoverType, device, vncOnly) {
    var text = takeoverType === undefined || takeoverType === null ? "" : String(takeoverType).trim();
    if (text === "")
        return vncOnly || device.is_support_new_qel_takeover !== true ? PATH_OLD : PATH_NEW;
    return /^\+?0*1$/.test(text) ? PATH_NEW : PATH_OLD;
}

// The device data a takeover request keeps of a row.
function takeoverData(device) {
    return { id: device.id, name: device.display_name, os_version: device.os_version, mdm_token: device.mdm_token };
}

// The message of a refused entry of a takeover-link reply.
function takeoverRefusal(entry) {
    switch (entry ? entry.status : undefined) {
    case App.TAKEOVER_LINK.STATUS_OFFLINE:
        return qsTr("The target device now offline on Portal");
    case App.TAKEOVER_LINK.STATUS_NOT_FOUND:
        return qsTr("The target device not found");
    case App.TAKEOVER_LINK.NOT_SUPPORTED:
        return qsTr("The target device does not support Remote Control. Please check Morva help guide for list of supported operating systems and agent versions");
    case App.TAKEOVER_LINK.OUT_OF_SCOPE:
        return qsTr("The target device not supported");
    case App.TAKEOVER_LINK.FORBIDDEN_BY_AS:
        return qsTr("Administrator has restricted your access to the device");
    case App.TAKEOVER_LINK.DISABLED_BY_SERVER:
        return qsTr("Remote Control is currently disabled by portal administrator");
    default:
        if (entry && typeof entry.message === "string" && entry.message !== "")
            return entry.message;
        return qsTr("Problems on generate takeover link for device");
    }
}

// A takeover-link reply read: {links: [{key, link}], errors: [text], failure}.
// Every entry with status 1 and a link text is a link; every other entry is
// one error. A reply without entries fails as empty, one that is no object as
// bad data.
function readTakeoverReply(reply) {
    var outcome = { links: [], errors: [], failure: 0 };
    if (reply === null || typeof reply !== "object" || Array.isArray(reply)) {
        outcome.failure = App.ERROR_RESPONSE.BAD_DATA;
        return outcome;
    }
    outcome.failure = App.ERROR_RESPONSE.EMPTY;
    for (var key in reply) {
        if (!Object.prototype.hasOwnProperty.call(reply, key))
            continue;
        outcome.failure = 0;
        var entry = reply[key];
        var ok = entry !== null && typeof entry === "object" && entry.status === App.TAKEOVER_LINK.STATUS_OK;
        if (ok && typeof entry.message === "string" && entry.message !== "")
            outcome.links.push({ key: key, link: entry.message });
        else
            outcome.errors.push(ok ? qsTr("Problems on generate takeover link for device") : takeoverRefusal(entry));
    }
    return outcome;
}

// The message of a failed takeover-link request, "" for none; name is the
// device's.
function takeoverFailureText(code, name) {
    switch (code) {
    case App.ERROR_RESPONSE.BAD_DATA:
        return qsTr("Server return wrong takeover link for %1").arg(name);
    case App.ERROR_RESPONSE.EMPTY:
        return qsTr("Server return empty takeover link for %1").arg(name);
    case App.ERROR_RESPONSE.NO_CONNECTION:
        return "";
    case App.ERROR_RESPONSE.NOT_AUTHORIZED:
        return qsTr("You are not authorized.");
    case App.ERROR_RESPONSE.FORBIDDEN:
        return qsTr("Permission denied on takeover %1").arg(name);
    default:
        return qsTr("Server returned error with code %1").arg(code);
    }
}

// Whether a failed takeover-link request is reported to telemetry.
function takeoverFailureReported(code) {
    return code !== App.ERROR_RESPONSE.NOT_AUTHORIZED && code !== App.ERROR_RESPONSE.FORBIDDEN;
}

// The group filter's text for a list of device tokens.
function groupFilter(tokens) {
    return JSON.stringify({ tokens: Array.isArray(tokens) ? tokens.filter(function (t) { return typeof t === "string"; }) : [] });
}
