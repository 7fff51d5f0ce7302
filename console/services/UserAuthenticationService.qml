import QtQml 2.15
import "../js/app.js" as App

// Signs the technician in. The login form shows the identity of `authMode`;
// a stored login of this environment fills it at start.
QtObject {
    id: authenticator

    property var environment: null
    property string status: "form"
    property bool inProgress: false
    property int authMode: App.AuthMode.Zelo
    // The stored login the form was filled from, or null.
    property var restored: null

    signal userAuthenticated(var userData)
    signal initialized()
    signal errors()

    function restoreAuthData(loginJson) {
        if (!loginJson || !environment.isKnownLocation(loginJson.locationName))
            return;
        restored = loginJson;
        if (loginJson.authMode === App.AuthMode.Zelo || loginJson.authMode === App.AuthMode.Morva)
            authMode = loginJson.authMode;
        if (authMode === App.AuthMode.Zelo)
            environment.locationName = loginJson.locationName;
        initialized();
    }

    function autologin() {
    }
}
