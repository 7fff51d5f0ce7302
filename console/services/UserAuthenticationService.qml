import QtQml 2.15
import "../js/app.js" as App
import "../js/EnvironmentData.js" as EnvironmentData
import "../js/Http.js" as Http
import "../js/LoginData.js" as LoginData

// Signs the technician in through the identity of the chosen portal kind, and
// follows the signed-in user's session: the session check, portal user changes.
QtObject {
    id: authenticator

    property var environment: null
    property var statistic: null
    // The portal request functions the identities sign in with.
    property var http: Http
    // The token check: function (identity, callback (reply)); the API's.
    property var tokenInfo: null
    // The identity the form signs in with, or null before the first init.
    property var identity: null
    readonly property string status: identity ? identity.status : "form"
    readonly property bool inProgress: identity ? identity.inProgress : false
    readonly property var errors: identity ? identity.errors : []
    readonly property int authMode: identity ? identity.authMode : App.startAuthMode
    // The stored login the form was last filled from, or null.
    property var restored: null

    property ZeloUserIdentity zelo: ZeloUserIdentity {
        http: authenticator.http
        environment: authenticator.environment
        statistic: authenticator.statistic
        tokenInfo: authenticator.tokenInfo
        onAuthenticated: authenticator.userAuthenticated(identityData)
    }
    property MorvaUserIdentity morva: MorvaUserIdentity {
        http: authenticator.http
        environment: authenticator.environment
        statistic: authenticator.statistic
        tokenInfo: authenticator.tokenInfo
        onAuthenticated: authenticator.userAuthenticated(identityData)
    }

    signal userAuthenticated(var userData)
    signal initialized()

    function identityOf(authMode) {
        if (authMode === App.AuthMode.Zelo)
            return zelo;
        if (authMode === App.AuthMode.Morva)
            return morva;
        return null;
    }

    // formData: {type: AuthMode, data: the form's values}.
    function init(formData) {
        var chosen = identityOf(formData.type);
        if (!chosen)
            return;
        chosen.init(formData.data);
        identity = chosen;
        initialized();
    }

    function getFormData() {
        if (identity)
            return identity.$toFormData();
        return { authMode: App.startAuthMode, login: "", password: "", remember: false,
                 locationName: environment.locationName, portalName: "", morvaDomain: "", domain: "" };
    }

    // Fills the form from a stored login JSON of a known location.
    function restoreAuthData(loginJson) {
        var form = LoginData.formOfLogin(loginJson, environment.isKnownLocation);
        if (!form)
            return;
        if (form.authMode === App.AuthMode.Zelo)
            environment.locationName = form.locationName;
        restored = loginJson;
        init({ type: form.authMode, data: form });
    }

    // A full sign-in with the restored login, when it was to stay signed in.
    function autologin() {
        if (identity && identity.formData.remember === true && !identity.inProgress)
            identity.autologin();
    }

    // The token check of a signed-in user's data; cb(VALIDATE_STATUS, info, message).
    function validateSession(settings, cb) {
        var checker = identityOf(settings.authMode);
        if (!checker)
            return;
        checker.$validate(settings, cb);
    }

    // The portal changed some users: the signed-in one, when among them, signs
    // out when deleted or when the portal no longer knows the session.
    function followUserChanges(users) {
        var user = App.user;
        if (!user || !user.isLogined || !Array.isArray(users))
            return;
        var data = user.identity;
        var mine = users.filter(function (entry) { return LoginData.isSignedInUser(entry, data); });
        if (mine.length === 0)
            return;
        if (mine[0].isDeleted === true) {
            user.logout();
            return;
        }
        validateSession(data, function (status) {
            if (status === App.VALIDATE_STATUS.NOT_VALID && user.isLogined)
                user.logout();
        });
    }
}
