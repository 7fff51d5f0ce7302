import QtQml 2.15
import "../js/app.js" as App
import "../js/LoginReplies.js" as LoginReplies

// What both identities share: the form data they sign in with, their status on
// the login page stack and the error texts shown above the form.
QtObject {
    id: identity

    // "form", "otp_reqired" (verification page) or "conf_reqired" (set-up page).
    property string status: "form"
    property var errors: []
    property bool inProgress: false
    property var formData: ({})
    property int authMode: 0
    // The portal kind's name in telemetry.
    property string kindName: ""
    // True while the running sign-in is an autologin.
    property bool autologinRun: false

    // The portal request functions (request, requestMorva).
    property var http: null
    property var environment: null
    property var statistic: null
    // The token check: function (identity {authMode, companySubDomain,
    // morvaDomain, token}, callback (reply)).
    property var tokenInfo: null

    signal authenticated(var identityData)

    function init(data) {
        var form = {};
        for (var key in data)
            form[key] = data[key];
        formData = form;
        errors = [];
        status = "form";
    }

    function $toFormData() {
        var form = { authMode: authMode };
        for (var key in formData)
            form[key] = formData[key];
        return form;
    }

    function fail(texts) {
        if (texts.length > 0 && App.log)
            App.log.log("Sign-in to", kindName, "failed:", texts.join(" | "));
        errors = texts;
        inProgress = false;
    }

    function succeed(identityData) {
        if (App.log)
            App.log.log("Signed in to", kindName, "as", identityData.accountName);
        errors = [];
        status = "form";
        inProgress = false;
        authenticated(identityData);
    }

    // The token check of a signed-in user; cb(VALIDATE_STATUS, info, message).
    function $validate(settings, cb) {
        var portal = { "companySubDomain": settings.companySubDomain, "morvaDomain": settings.morvaDomain };
        tokenInfo({ "authMode": authMode, "companySubDomain": portal.companySubDomain,
                    "morvaDomain": portal.morvaDomain, "token": settings.token }, function (reply) {
            var check = LoginReplies.tokenCheck(reply, portal);
            if (check.telemetry && statistic)
                statistic.eventApiError("VALIDATE TOKEN " + kindName, check.telemetry.message, {
                    "userMessage": check.telemetry.userMessage, "usr_name": settings.accountName,
                    "usr_domain": portal.companySubDomain + "." + portal.morvaDomain });
            cb(check.status, check.info, check.message);
        });
    }

    function autologin() {
        identity.signIn(true);
    }

    function formLogin() {
        identity.signIn(false);
    }
}
