import QtQml 2.15

// The console's event hub: what happened, for whoever listens.
QtObject {
    id: appEvents

    // The native link that hears of logins and logouts.
    property var communication: null

    signal newVersion(string version, string url)
    signal devicesChanges(var tokens)
    signal usersChanges(var users)
    signal portalEvent(int type, var data)
    signal appFullLoaded()
    signal userLogined(var data)
    signal historyChanged()
    signal userLogout()
    signal userStateChanged(bool loginState)
    signal groupsLinksChanged(var groupsIds)
    signal loginHistoryMenuCommand(string command, var data)
    signal needRunOldTakeover(string token, var device)
    signal needRunNewTakeover(var id, var device)
    signal needRunTakeover(string deviceToken, string takeoverType)

    function emitApplicationFullLoaded() {
        appFullLoaded();
    }

    function emitNewVersion(version, url, majorityLevel) {
        if (Number(majorityLevel))
            newVersion(version, url);
    }

    function emitDevicesChanges(tokens) {
        devicesChanges(tokens);
    }

    function emitUserChanges(users) {
        usersChanges(users);
    }

    function emitPortalEvent(type, data) {
        portalEvent(type, data);
    }

    function emitUserLogined(json) {
        userLogined(json);
        userStateChanged(true);
    }

    function emitUserLogout() {
        userLogout();
        userStateChanged(false);
    }

    function emitGroupsLinksChanged(ids) {
        groupsLinksChanged(ids);
    }

    onUserLogined: {
        communication.setAuthData(JSON.stringify(data));
        communication.signalUserLoggedIn(data);
    }
    onUserLogout: communication.signalUserLoggedOut()
}
