import QtQml 2.15
import "../js/app.js" as App
import "../js/LoginData.js" as LoginData
import "../js/LoginReplies.js" as LoginReplies

// A Morva device portal's sign-in: the portal typed as a domain, login and
// password.
UserIdentity {
    id: morva

    function portalHost() {
        return formData.portalName + "." + formData.morvaDomain;
    }

    function signIn(isAutologin) {
        autologinRun = isAutologin;
        errors = [];
        inProgress = true;
        http.requestMorva("POST", "https://" + portalHost() + "/api/rest/v1/auth/authenticate",
                          { "username": formData.login, "password": formData.password,
                            "rememberMe": formData.remember === true }, signedIn, signedIn);
    }

    function signedIn(reply) {
        var outcome = LoginReplies.morvaAuth(reply);
        if (outcome.kind === LoginReplies.SIGNED_IN) {
            succeed(LoginData.morvaIdentity(outcome.data, formData));
            return;
        }
        var text = LoginReplies.morvaErrorText(outcome, portalHost(), autologinRun);
        if (statistic)
            statistic.eventApiError("LOGIN Morva", LoginReplies.morvaFailureMessage(outcome.code), {
                "userMessage": text, "usr_name": formData.login, "usr_domain": portalHost() });
        fail([text]);
    }

    authMode: App.AuthMode.Morva
    kindName: "Morva"
}
