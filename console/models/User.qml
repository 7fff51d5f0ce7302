import QtQml 2.15
import "../js/app.js" as App

// The signed-in technician.
QtObject {
    id: user

    property bool isLogined: false
    // The login JSON of the signed-in user.
    property var loginData: ({})
    readonly property string displayName: loginData.displayName || ""

    signal logedIn(var json)
    signal logedOut(var json)

    function getAuthType() {
        return loginData.authMode;
    }

    function getDisplayName() {
        return displayName;
    }

    // The portal page the user's name leads to.
    function portalUrl(zeloDomain) {
        if (loginData.authMode === App.AuthMode.Zelo)
            return "https://" + zeloDomain + "/app/login";
        return "https://" + loginData.companySubDomain + "." + loginData.morvaDomain + "/";
    }

    function logout() {
        App.qtApi.setAuthData("{}");
        var json = loginData;
        json.autoLoginEnabled = false;
        isLogined = false;
        logedOut(json);
        App.events.emitUserLogout();
    }

    function prolongSession() {
    }
}
