import QtQml 2.15
import "../js/app.js" as App

// The signed-in technician, and the login JSON the native side keeps as
// "AuthData" and hears of with "UserLoggedIn".
QtObject {
    id: user

    // The native link, the event hub and the environment, handed over by main.qml.
    property var communication: null
    property var events: null
    property var environment: null

    property bool isLogined: false
    // The identity data of the login (authMode, location, morvaDomain, token,
    // userId, accountName, mspSubDomain, companySubDomain, isEnterprise,
    // remember, displayName, compareId, morvaId, lastLogged).
    property var identity: ({})
    readonly property string displayName: identity.displayName || ""

    signal logedIn(var json)
    signal logedOut(var json)

    function login(identityData) {
        var data = {};
        for (var key in identityData)
            data[key] = identityData[key];
        if (data.authMode === App.AuthMode.Morva) {
            data.companySubDomain = data.mspSubDomain;
            data.morvaId = data.userId;
            environment.morvaDomain = data.morvaDomain;
        }
        identity = data;
        isLogined = true;
        var json = toQtAuthObject(false);
        logedIn(json);
        events.emitUserLogined(json);
        // Only the login itself carries the stored password.
        data.lastLogged = null;
    }

    function logout(clearAuth) {
        if (clearAuth !== false)
            communication.setAuthData("{}");
        isLogined = false;
        logedOut(toQtAuthObject(true));
        events.emitUserLogout();
    }

    function toQtAuthObject(forLogout) {
        var data = identity;
        return {
            "isLoggedIn": isLogined,
            "zeloDomain": "",
            "morvaDomain": orNull(data.morvaDomain),
            "authMode": orNull(data.authMode),
            "ssoToken": orNull(data.token),
            "locationName": orNull(data.location),
            "mspSubDomain": orNull(data.mspSubDomain),
            "companySubDomain": orNull(data.companySubDomain),
            "isEnterprise": data.isEnterprise === true,
            "autoLoginEnabled": !forLogout && data.remember === true,
            "userId": orNull(data.userId),
            "morvaId": orNull(data.morvaId),
            "accountName": orNull(data.accountName),
            "displayName": orNull(data.displayName),
            "lastLogged": orNull(data.lastLogged)
        };
    }

    function orNull(value) {
        return value === undefined ? null : value;
    }

    // The kind of token the portal's API is given: a Morva session id or a
    // Zelo sign-in token.
    function getAuthType() {
        return identity.authMode === App.AuthMode.Morva ? App.AuthTypes.SESSION_ID : App.AuthTypes.SSO_TOKEN;
    }

    function getDisplayName() {
        return displayName;
    }

    // The portal page the user's name leads to.
    function portalUrl(zeloDomain) {
        if (identity.authMode === App.AuthMode.Zelo)
            return "https://" + zeloDomain + "/app/login";
        return "https://" + identity.companySubDomain + "." + identity.morvaDomain + "/";
    }

    // The periodic session check: only a stay-signed-in session is checked,
    // and only a token the portal calls not valid ends it.
    function prolongSession() {
        if (!isLogined || identity.remember !== true)
            return;
        App.authenticator.validateSession(identity, function (status) {
            if (status === App.VALIDATE_STATUS.NOT_VALID && isLogined)
                logout();
        });
    }
}
