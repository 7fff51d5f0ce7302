import QtQuick 2.15
import "../enums"
import "../js/Fn.js" as Fn
import "../js/misc.js" as Misc
import "../js/PortalEvents.js" as PortalEvents

// The script side of the native link. The native side finds this item by its
// object name and calls the functions of the second group by name; only JSON
// objects and plain values cross.
Item {
    id: communicationService

    property var transport: null
    property var events: null
    property var log: null

    objectName: "QtCommunicationServiceObj"

    // Toward the native side.

    function getAuthData() {
        return transport.getAuthData();
    }

    function setAuthData(data) {
        var text = typeof data === "string" ? data : JSON.stringify(data);
        log.log("setAuthData:", Misc.describeSecret("AuthData", text));
        transport.setAuthData(text);
    }

    function openFennOnDevice(deviceToken, method, link) {
        transport.jsOpen(method, link, deviceToken);
    }

    function saveData(key, value) {
        transport.setValue(key, typeof value === "string" ? value : JSON.stringify(value));
    }

    function getData(key) {
        return transport.getValue(key);
    }

    function jsEvent(name, value) {
        transport.jsEvent(name, value);
    }

    function sendLog(severity, json) {
        transport.jsLog(severity, json);
    }

    function signalUserLoggedIn(data) {
        jsEvent("UserLoggedIn", JSON.stringify(data));
    }

    function signalUserLoggedOut() {
        jsEvent("UserLoggedOut", "true");
    }

    // Called by the native side.

    function onFullLoaded() {
    }

    function onNewVersion(installedVersion, newVersion, url, majorityLevel) {
        if (Number(majorityLevel))
            events.newVersion(newVersion, url);
    }

    function runTakeover(deviceToken, takeoverType) {
        events.needRunTakeover(deviceToken, takeoverType);
    }

    function updateDevicesInfoByTokens(obj) {
        if (has(obj, "tokens"))
            events.devicesChanges(obj.tokens);
    }

    function eventDevicesChanges(obj) {
        if (has(obj, "deviceChanges"))
            events.devicesChanges(Array.isArray(obj.tokens) ? obj.tokens : []);
    }

    // The native side names changed groups by their ids alone: a group change
    // of bare ids.
    function updateGroupsInfoByIds(obj) {
        var ids = PortalEvents.idsOf(obj);
        if (ids.length)
            events.emitPortalEvent(PortalEventType._GROUP, ids);
    }

    function eventGroupsChanges(obj) {
        portalEventOf(obj, "groupsChanges", PortalEventType._GROUP);
    }

    function eventCompaniesChanges(obj) {
        portalEventOf(obj, "companiesChanges", PortalEventType._COMPANY);
    }

    function eventDeviceGroupsLinksChanges(obj) {
        portalEventOf(obj, "deviceGroupsLinksChanges", PortalEventType._GROUP_LINK);
    }

    function eventAccessScopeChanges(obj) {
        portalEventOf(obj, "accessScopeChanges", PortalEventType._ACCESS_SCOPE);
    }

    function eventUserRolesChanges(obj) {
        portalEventOf(obj, "userRolesChanges", PortalEventType._USER_ROLES_LIST);
    }

    function updateUsersInfoByUsers(data) {
        var object = typeof data === "string" ? Fn.parseJson(data, {}) : data;
        events.usersChanges(has(object, "users") ? object.users : object);
    }

    function updateUsersInfoByIds(data) {
        updateUsersInfoByUsers(data);
    }

    // Groups whose members changed, named by their ids alone.
    function updateGroupLinksInfoByIds(obj) {
        var ids = PortalEvents.idsOf(obj);
        if (ids.length)
            events.emitPortalEvent(PortalEventType._GROUP_LINK, PortalEvents.groupLinksOfIds(ids));
    }

    function has(obj, key) {
        return Fn.isPlainObject(obj) && obj[key] !== undefined;
    }

    function portalEventOf(obj, key, type) {
        if (has(obj, key))
            events.emitPortalEvent(type, obj[key]);
    }
}
