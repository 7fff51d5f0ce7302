import QtQml 2.15
import "../js/app.js" as App
import "../js/Base64.js" as Base64
import "../js/EnvironmentData.js" as EnvironmentData
import "../js/LoginData.js" as LoginData
import "../js/LoginReplies.js" as LoginReplies

// The Zelo platform's sign-in: e-mail and password, a one-time code when the
// account asks for one, at the location chosen in the form.
UserIdentity {
    id: zelo

    property string otpKey: ""

    readonly property var jsonOptions: ({ "ContentType": "application/json", "XRequestedWith": "XMLHttpRequest" })

    function domains() {
        return EnvironmentData.domainsOf(environment.locations, formData.locationName);
    }

    function signIn(isAutologin) {
        var zeloDomain = domains().zeloDomain;
        var body = { "email": formData.login, "password": formData.password,
                     "nameSpace": Base64.encode(formData.login + zeloDomain) };
        autologinRun = isAutologin;
        errors = [];
        inProgress = true;
        http.request("POST", "https://" + zeloDomain + "/app/sso/api/auth", body, signedIn, signedIn, jsonOptions);
    }

    function signedIn(reply) {
        var outcome = LoginReplies.zeloAuth(reply);
        switch (outcome.kind) {
        case LoginReplies.SIGNED_IN:
            checkToken(outcome.data);
            return;
        case LoginReplies.CODE_NEEDED:
            otpKey = outcome.otpKey;
            status = "otp_reqired";
            fail([]);
            return;
        case LoginReplies.SETUP_NEEDED:
            var texts = status === "conf_reqired" ? [qsTr("Two-Factor Authentication still unconfigured")] : [];
            status = "conf_reqired";
            fail(texts);
            return;
        }
        var text = LoginReplies.zeloErrorText(outcome.code, domains().zeloDomain, autologinRun);
        if (outcome.code === App.ERROR_RESPONSE.BAD_DATA && statistic)
            statistic.eventApiError("LOGIN Zelo", "BAD_RESPONSE_DATA", { "userMessage": text, "usr_name": formData.login,
                                                                         "usr_domain": domains().zeloDomain });
        status = "form";
        fail([text]);
    }

    function otpLogin(code) {
        errors = [];
        inProgress = true;
        http.request("POST", "https://" + domains().zeloDomain + "/app/sso/api/verify-otp",
                     { "otpKey": otpKey, "otp": code }, codeChecked, codeChecked, jsonOptions);
    }

    function codeChecked(reply) {
        var outcome = LoginReplies.otpCheck(reply);
        if (outcome.kind === LoginReplies.SIGNED_IN) {
            checkToken(outcome.data);
            return;
        }
        if (outcome.kind === LoginReplies.KEY_EXPIRED)
            status = "form";
        fail([LoginReplies.otpErrorText(outcome, domains().zeloDomain)]);
    }

    // The user's own portal is asked for the user's id there; the sign-in
    // stands whatever it answers.
    function checkToken(data) {
        var identityData = LoginData.zeloIdentity(data, formData, domains());
        $validate(identityData, function (status, info) {
            if (status === App.VALIDATE_STATUS.VALID && info && info.userId !== undefined)
                identityData.morvaId = info.userId;
            succeed(identityData);
        });
    }

    authMode: App.AuthMode.Zelo
    kindName: "Zelo"
}
