import QtQuick 2.15
import QtTest 1.15
import "../../console/js/app.js" as App
import "../../console/js/LoginData.js" as LoginData
import "../../console/js/LoginForm.js" as LoginForm
import "../../console/js/LoginReplies.js" as LoginReplies

// What the login form accepts, how the sign-in services' answers are read, and
// the login data built from them.
TestCase {
    name: "LoginChecks"

    readonly property string noUser: "There is no user with this domain\\login in the system. Please try again."

    function reply(status, body, contentType) {
        return { status: status, responseText: typeof body === "string" ? body : JSON.stringify(body),
                 contentType: contentType === undefined ? "application/json" : contentType };
    }

    function zeloData(types) {
        return { token: "tok-1", sessionData: { userId: "z-1", email: "ann@example.test", mspSubdomain: "northwind",
                                                mspTypes: types, displayName: "Ann" } };
    }

    function test_domain_data() {
        return [
            { tag: "plain host", text: "acme.morva.test", portal: "acme", domain: "morva.test" },
            { tag: "scheme", text: "https://acme.morva.test", portal: "acme", domain: "morva.test" },
            { tag: "plain http and upper case", text: "HTTP://Acme.Morva.Test", portal: "Acme", domain: "Morva.Test" },
            { tag: "user part", text: "tech@acme.morva.test", portal: "acme", domain: "morva.test" },
            { tag: "www.", text: "www.acme.morva.test", portal: "acme", domain: "morva.test" },
            { tag: "a path", text: "acme.morva.test/app/login", portal: "acme", domain: "morva.test" },
            { tag: "everything", text: "https://me@www.acme.eu.morva.test/x/y", portal: "acme", domain: "eu.morva.test" },
            { tag: "a port", text: "acme.morva.test:8443", portal: "acme", domain: "morva.test" },
            { tag: "blanks around", text: "  acme.morva.test \t", portal: "acme", domain: "morva.test" },
            { tag: "empty", text: "", error: "Domain can't be empty" },
            { tag: "two labels", text: "morva.test", error: "Domain is incorrect" },
            { tag: "two labels after www.", text: "www.morva.test", error: "Domain is incorrect" },
            { tag: "one label", text: "acme", error: "Domain is incorrect" },
            { tag: "only a scheme", text: "https://", error: "Domain is incorrect" },
            { tag: "an empty label", text: "acme..test", error: "Domain is incorrect" },
            { tag: "a query on the host", text: "acme.morva.test?next=evil.test", error: "Domain is incorrect" },
            { tag: "a blank inside", text: "acme.morva .test", error: "Domain is incorrect" }
        ];
    }

    function test_domain(data) {
        var parsed = LoginForm.parseDomain(data.text);
        if (data.error) {
            compare(parsed.error, data.error);
            compare(LoginForm.morvaErrors({ domain: data.text, login: "x", password: "y" }).domain, data.error);
            return;
        }
        compare(parsed.error, undefined);
        compare(parsed.portalName, data.portal);
        compare(parsed.morvaDomain, data.domain);
    }

    function test_empty_fields_data() {
        return [
            { tag: "zelo: both empty", zelo: true, form: { login: "", password: "" },
              errors: { login: "Email can't be empty", password: "Password can't be empty" } },
            { tag: "zelo: no password", zelo: true, form: { login: "a@b.test", password: "" },
              errors: { password: "Password can't be empty" } },
            { tag: "zelo: filled", zelo: true, form: { login: "a@b.test", password: "p" }, errors: {} },
            { tag: "morva: all empty", zelo: false, form: { domain: "", login: "", password: "" },
              errors: { domain: "Domain can't be empty", login: "Login can't be empty",
                        password: "Password can't be empty" } },
            { tag: "morva: filled", zelo: false, form: { domain: "a.b.c", login: "t", password: "p" }, errors: {} }
        ];
    }

    function test_empty_fields(data) {
        compare(data.zelo ? LoginForm.zeloErrors(data.form) : LoginForm.morvaErrors(data.form), data.errors);
    }

    function test_zelo_answer_data() {
        var E = App.ERROR_RESPONSE;
        return [
            { tag: "success", reply: reply(200, { code: "SUCCESS_AUTHENTICATION", data: zeloData([]) }),
              kind: LoginReplies.SIGNED_IN },
            { tag: "success without a token", reply: reply(200, { code: "SUCCESS_AUTHENTICATION",
                                                                  data: { sessionData: {} } }),
              kind: LoginReplies.FAILED, code: E.BAD_DATA, text: "Login server response problem" },
            { tag: "code required", reply: reply(200, { code: "OTP_REQUIRED", data: { otpKey: "k1" } }),
              kind: LoginReplies.CODE_NEEDED, otpKey: "k1" },
            { tag: "code required without a key", reply: reply(200, { code: "OTP_REQUIRED" }),
              kind: LoginReplies.FAILED, code: E.BAD_DATA },
            { tag: "set-up required", reply: reply(200, { code: "OTP_CONF_REQUIRED" }), kind: LoginReplies.SETUP_NEEDED },
            { tag: "ERR", reply: reply(200, { code: "ERR" }), kind: LoginReplies.FAILED, code: E.NOT_AUTHORIZED,
              text: noUser },
            { tag: "user not found", reply: reply(200, { code: "ERR_USER_NOT_FOUND" }), kind: LoginReplies.FAILED,
              code: E.NOT_AUTHORIZED, text: noUser },
            { tag: "invalid type", reply: reply(200, { code: "ERR_INVALID_TYPE" }), kind: LoginReplies.FAILED,
              code: E.BAD_DATA, text: "Login server response problem" },
            { tag: "missing parameter", reply: reply(200, { code: "ERR_MISSING_PARAM" }), kind: LoginReplies.FAILED,
              code: E.BAD_DATA },
            { tag: "not JSON", reply: reply(200, "<html>"), kind: LoginReplies.FAILED, code: E.BAD_DATA },
            { tag: "a JSON list", reply: reply(200, "[1]"), kind: LoginReplies.FAILED, code: E.BAD_DATA },
            { tag: "empty body", reply: reply(200, ""), kind: LoginReplies.FAILED, code: E.EMPTY,
              text: "Can't connect to zelo.test" },
            { tag: "no connection", reply: reply(0, ""), kind: LoginReplies.FAILED, code: E.NO_CONNECTION,
              text: "Can't connect to zelo.test", autologinText: "Autologin error: Can't connect to zelo.test" },
            { tag: "status 503", reply: reply(503, "busy"), kind: LoginReplies.FAILED, code: 503,
              text: "server return error with code 503",
              autologinText: "Autologin error: server return error with code 503" }
        ];
    }

    function test_zelo_answer(data) {
        var outcome = LoginReplies.zeloAuth(data.reply);
        compare(outcome.kind, data.kind);
        if (data.otpKey)
            compare(outcome.otpKey, data.otpKey);
        if (data.code === undefined)
            return;
        compare(outcome.code, data.code);
        if (data.text) {
            compare(LoginReplies.zeloErrorText(outcome.code, "zelo.test", false), data.text);
            compare(LoginReplies.zeloErrorText(outcome.code, "zelo.test", true), data.autologinText || data.text,
                    "only some texts carry the autologin prefix");
        }
    }

    function test_code_answer_data() {
        return [
            { tag: "success", reply: reply(200, { code: "SUCCESS_AUTHENTICATION", data: zeloData([]) }),
              kind: LoginReplies.SIGNED_IN },
            { tag: "wrong code", reply: reply(200, { code: "ERR_OTP_INVALID" }), kind: LoginReplies.WRONG_CODE,
              text: "Wrong authentication code. Please try again." },
            { tag: "key expired", reply: reply(200, { code: "ERR_OTP_KEY_INVALID" }), kind: LoginReplies.KEY_EXPIRED,
              text: "You have been inactive for a long time. Please log in again" },
            { tag: "missing parameter", reply: reply(200, { code: "ERR_MISSING_PARAM" }), kind: LoginReplies.FAILED,
              text: "Something wrong on sended data" },
            { tag: "invalid type", reply: reply(200, { code: "ERR_INVALID_TYPE" }), kind: LoginReplies.FAILED,
              text: "Something wrong on sended data" },
            { tag: "unknown code", reply: reply(200, { code: "WHAT" }), kind: LoginReplies.FAILED,
              text: "Server response problem" },
            { tag: "not JSON", reply: reply(200, "{"), kind: LoginReplies.FAILED, text: "Server response problem" },
            { tag: "empty", reply: reply(200, ""), kind: LoginReplies.FAILED, text: "Server response problem" },
            { tag: "no connection", reply: reply(0, ""), kind: LoginReplies.FAILED, text: "Can't connect to zelo.test" },
            { tag: "status 500", reply: reply(500, ""), kind: LoginReplies.FAILED,
              text: "Server return error with code 500" }
        ];
    }

    function test_code_answer(data) {
        var outcome = LoginReplies.otpCheck(data.reply);
        compare(outcome.kind, data.kind);
        if (data.text)
            compare(LoginReplies.otpErrorText(outcome, "zelo.test"), data.text);
    }

    function test_morva_answer_data() {
        var ok = { status: 200, sessionId: "s-1", userId: 7001 };
        var refused = { status: 403, errors: { credentials: "Bad credentials", extra: "Locked" } };
        return [
            { tag: "success", reply: reply(200, ok), kind: LoginReplies.SIGNED_IN },
            { tag: "success with a charset", reply: reply(200, ok, "application/json; charset=utf-8"),
              kind: LoginReplies.FAILED, text: noUser, telemetry: "BAD_RESPONSE_DATA" },
            { tag: "success as HTML", reply: reply(200, ok, "text/html"), kind: LoginReplies.FAILED, text: noUser,
              telemetry: "BAD_RESPONSE_DATA" },
            { tag: "success without a session", reply: reply(200, { status: 200 }), kind: LoginReplies.FAILED,
              text: noUser },
            { tag: "empty", reply: reply(200, ""), kind: LoginReplies.FAILED, text: noUser,
              telemetry: "BAD_RESPONSE_DATA" },
            { tag: "not JSON", reply: reply(200, "oops"), kind: LoginReplies.FAILED, text: noUser },
            { tag: "refused with errors", reply: reply(200, refused), kind: LoginReplies.FAILED,
              text: "Bad credentials; Locked", telemetry: "BAD_RESPONSE_DATA" },
            { tag: "refused without errors", reply: reply(200, { status: 400 }), kind: LoginReplies.FAILED,
              text: "Something wrong on login data" },
            { tag: "own status 500", reply: reply(200, { status: 500 }), kind: LoginReplies.FAILED,
              text: "Server returned error with code 500", telemetry: "RESPONSE_CODE_500" },
            { tag: "HTTP 502", reply: reply(502, ""), kind: LoginReplies.FAILED,
              text: "Server returned error with code 502", telemetry: "RESPONSE_CODE_502" },
            { tag: "no connection", reply: reply(0, ""), kind: LoginReplies.FAILED,
              text: "Can't connect to acme.morva.test", autologinText: "Autologin error: Can't connect to acme.morva.test",
              telemetry: "NO_CONNECTION" }
        ];
    }

    function test_morva_answer(data) {
        var outcome = LoginReplies.morvaAuth(data.reply);
        compare(outcome.kind, data.kind);
        if (outcome.kind === LoginReplies.SIGNED_IN) {
            compare(outcome.data, { sessionId: "s-1", userId: 7001 });
            return;
        }
        compare(LoginReplies.morvaErrorText(outcome, "acme.morva.test", false), data.text);
        compare(LoginReplies.morvaErrorText(outcome, "acme.morva.test", true), data.autologinText || data.text);
        if (data.telemetry)
            compare(LoginReplies.morvaFailureMessage(outcome.code), data.telemetry);
    }

    function test_token_check_data() {
        var V = App.VALIDATE_STATUS;
        return [
            { tag: "valid", reply: reply(200, { userId: 7101 }), status: V.VALID, userId: 7101 },
            { tag: "error in a 200", reply: reply(200, { error: "expired" }), status: V.NOT_VALID, message: "expired" },
            { tag: "empty body", reply: reply(200, "", "text/plain"), status: V.VALID },
            { tag: "HTML body", reply: reply(200, "<html>", "text/html"), status: V.UNDEFINED,
              message: "not valid response", telemetry: "BAD_RESPONSE_DATA" },
            { tag: "no connection", reply: reply(0, ""), status: V.UNDEFINED,
              message: "Can't connect to https://acme.morva.test", telemetry: "NO_CONNECTION" },
            { tag: "401", reply: reply(401, "", ""), status: V.NOT_VALID, message: "You are not authorized.",
              telemetry: "RESPONSE_CODE_401" },
            { tag: "401 with an error", reply: reply(401, { error: "Invalid token" }), status: V.NOT_VALID,
              message: "Invalid token", telemetry: "RESPONSE_CODE_401" },
            { tag: "500 with an error", reply: reply(500, { error: "down" }), status: V.NOT_VALID, message: "down",
              telemetry: "RESPONSE_CODE_500" },
            { tag: "502 without one", reply: reply(502, "<html>", "text/html"), status: V.UNDEFINED,
              telemetry: "RESPONSE_CODE_502" }
        ];
    }

    function test_token_check(data) {
        var check = LoginReplies.tokenCheck(data.reply, { companySubDomain: "acme", morvaDomain: "morva.test" });
        compare(check.status, data.status);
        if (data.message)
            compare(check.message, data.message);
        if (data.userId)
            compare(check.info.userId, data.userId);
        compare(check.telemetry ? check.telemetry.message : undefined, data.telemetry);
    }

    function test_company_of_zelo_accounts_data() {
        return [
            { tag: "MSP account", types: ["zelo-msp"], company: "northwind-msp", enterprise: false },
            { tag: "no types", types: undefined, company: "northwind-msp", enterprise: false },
            { tag: "enterprise account", types: ["zelo-msp", "zelo-enterprise"], company: "northwind", enterprise: true }
        ];
    }

    function test_company_of_zelo_accounts(data) {
        var form = { login: "ann@example.test", password: "pw", remember: true, locationName: "EUC1" };
        var identity = LoginData.zeloIdentity(zeloData(data.types), form, { morvaDomain: "morva.test" });
        compare(identity.companySubDomain, data.company);
        compare(identity.isEnterprise, data.enterprise);
        compare(identity.mspSubDomain, "northwind");
        compare(identity.token, "tok-1");
        compare(identity.userId, "z-1");
        compare(identity.morvaDomain, "morva.test");
        compare(identity.lastLogged, { l: "ann@example.test", p: "cHc=" });
    }

    function test_stored_login_form_data() {
        var known = function (name) { return name === "EUC1" || name === "ONPREMISE"; };
        return [
            { tag: "unknown location", login: { authMode: 1, locationName: "MARS" }, known: known, form: null },
            { tag: "no location", login: { authMode: 2 }, known: known, form: null },
            { tag: "unknown kind", login: { authMode: 3, locationName: "EUC1" }, known: known, form: null },
            { tag: "not an object", login: "{}", known: known, form: null },
            { tag: "logged out: no stored password", known: known,
              login: { authMode: 2, locationName: "ONPREMISE", accountName: "tech", companySubDomain: "acme",
                       morvaDomain: "morva.test", lastLogged: null, autoLoginEnabled: false },
              form: { authMode: 2, login: "tech", password: "", remember: false, locationName: "ONPREMISE",
                      portalName: "acme", morvaDomain: "morva.test", domain: "acme.morva.test" } },
            { tag: "stored password not a text", known: known,
              login: { authMode: 1, locationName: "EUC1", accountName: "ann@example.test",
                       lastLogged: { l: "ann@example.test", p: 12 }, autoLoginEnabled: true },
              form: { authMode: 1, login: "ann@example.test", password: "", remember: true, locationName: "EUC1",
                      portalName: "", morvaDomain: "", domain: "" } }
        ];
    }

    function test_stored_login_form(data) {
        compare(LoginData.formOfLogin(data.login, data.known), data.form);
    }
}
