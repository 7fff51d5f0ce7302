import QtQml 2.15
import "../js/app.js" as App
import "../js/LoginData.js" as LoginData

// The signed-in technician.
QtObject {
    id: user

    property bool isLogined: false
    // The identity data of the signed-in user (empty while nobody is).
    property var data: ({})
    readonly property int authMode: data.authMode || 0
    readonly property string token: data.token || ""
    readonly property string accountName: data.accountName || ""
    readonly property string displayName: data.displayName || ""
    readonly property string companySubDomain: data.companySubDomain || ""
    readonly property string morvaDomain: data.morvaDomain || ""
    readonly property bool remember: data.remember === true

    signal logedIn(var json)
    signal logedOut(var json)

    function login(identityData) {
        var next = {};
        for (var key in identityData)
            next[key] = identityData[key];
        if (next.authMode === App.AuthMode.Morva) {
            next.companySubDomain = next.mspSubDomain;
            next.morvaId = next.userId;
            App.env.morvaDomain = next.morvaDomain;
        }
        next.isLoggedIn = true;
        data = next;
        isLogined = true;
        var json = toQtAuthObject(false);
        logedIn(json);
        App.events.emitUserLogined(json);
        // The stored password goes with the login event only.
        next.lastLogged = null;
        data = next;
    }

    function logout(clearAuth) {
        if (clearAuth !== false)
            App.qtApi.setAuthData("{}");
        var next = {};
        for (var key in data)
            next[key] = data[key];
        next.isLoggedIn = false;
        data = next;
        isLogined = false;
        logedOut(toQtAuthObject(true));
        App.events.emitUserLogout();
    }

    // The login JSON, as stored and sent to the native side.
    function toQtAuthObject(forLogout) {
        return LoginData.authObject(data, forLogout === true);
    }

    // The session check: only a stay-signed-in session is checked, and only a
    // token the portal calls not valid ends it.
    function prolongSession() {
        if (!isLogined || !remember)
            return;
        App.authenticator.validateSession(data, function (status) {
            if (status === App.VALIDATE_STATUS.NOT_VALID && isLogined)
                logout();
        });
    }

    function getAuthType() {
        return authMode === App.AuthMode.Morva ? App.AuthTypes.SESSION_ID : App.AuthTypes.SSO_TOKEN;
    }

    function getDisplayName() {
        return displayName;
    }

    // The portal page the user's name leads to.
    function portalUrl(zeloDomain) {
        if (authMode === App.AuthMode.Zelo)
            return "https://" + zeloDomain + "/app/login";
        return "https://" + companySubDomain + "." + morvaDomain + "/";
    }
}
