import QtQuick 2.15
import QtTest 1.15
import "../../console/js/app.js" as App
import "../../console/js/Base64.js" as Base64
import "FakeHttp.js" as FakeHttp

// Sign-in, sign-out and the signed-in session, through the console's services
// over a fake native link, with the portals' answers scripted.
TestCase {
    id: testCase

    name: "SignIn"

    readonly property string environments: JSON.stringify({
        "name": "TEST", "default_location": "EUC1",
        "locations": { "EUC1": { "morvaDomain": "morva.test", "zeloDomain": "zelo.test" } } })
    readonly property string zeloAuth: "/app/sso/api/auth"
    readonly property string zeloOtp: "/app/sso/api/verify-otp"
    readonly property string morvaAuth: "/api/rest/v1/auth/authenticate"
    readonly property string tokenInfo: "/api/rest/v1/auth/info"

    Component {
        id: servicesComponent

        ConsoleServices {}
    }

    function init() {
        FakeHttp.reset();
    }

    function started(stored) {
        var services = createTemporaryObject(servicesComponent, testCase,
                                             { "environments": environments, "stored": stored || {} });
        services.start();
        return services;
    }

    function json(body) {
        return { status: 200, body: body, contentType: "application/json" };
    }

    function zeloSuccess(email, types) {
        return json({ code: "SUCCESS_AUTHENTICATION", data: { token: "zelo-token", sessionData: {
            userId: "z-1", email: email, mspSubdomain: "northwind", mspTypes: types || ["zelo-msp"],
            displayName: "Nora Tech" } } });
    }

    function signInZelo(services, email, password, remember) {
        services.authenticator.init({ type: App.AuthMode.Zelo, data: {
            login: email, password: password, remember: remember !== false, locationName: "EUC1" } });
        services.authenticator.identity.formLogin();
    }

    function signInMorva(services, password, remember) {
        services.authenticator.init({ type: App.AuthMode.Morva, data: {
            login: "tech", password: password, remember: remember !== false, portalName: "acme",
            morvaDomain: "morva.test", locationName: "ONPREMISE" } });
        services.authenticator.identity.formLogin();
    }

    function nativeEvents(services) {
        return services.transport.events.map(function (event) { return event[0]; });
    }

    function stored(services) {
        return JSON.parse(services.transport.store.AuthData);
    }

    function test_zelo_sign_in_data() {
        return [
            { tag: "MSP account, token check valid", types: ["zelo-msp"], check: json({ userId: 7101 }),
              company: "northwind-msp", morvaId: 7101 },
            { tag: "enterprise account", types: ["zelo-enterprise"], check: json({ userId: 7101 }),
              company: "northwind", morvaId: 7101 },
            { tag: "token check refused", types: ["zelo-msp"], check: { status: 401, body: { error: "Invalid token" } },
              company: "northwind-msp", morvaId: null },
            { tag: "token check unreachable", types: ["zelo-msp"], check: { status: 0, body: "" },
              company: "northwind-msp", morvaId: null }
        ];
    }

    function test_zelo_sign_in(data) {
        var services = started();
        FakeHttp.answer(zeloAuth, [zeloSuccess("nora@example.test", data.types)]);
        FakeHttp.answer(tokenInfo, [data.check]);
        signInZelo(services, "nora@example.test", "secret");

        var sent = FakeHttp.requests(zeloAuth)[0];
        compare(sent.host, "zelo.test");
        compare(sent.json, { email: "nora@example.test", password: "secret",
                             nameSpace: Base64.encode("nora@example.testzelo.test") });
        compare(sent.fn, "request");
        compare(sent.options, { ContentType: "application/json", XRequestedWith: "XMLHttpRequest" });
        var check = FakeHttp.requests(tokenInfo)[0];
        compare(check.host, data.company + ".morva.test", "the token is checked on the user's own portal");
        compare(check.fn, "requestAuth", "a Zelo token is checked as one");

        verify(services.user.isLogined);
        compare(nativeEvents(services), ["UserLoggedIn"]);
        var login = JSON.parse(services.transport.events[0][1]);
        compare(stored(services), login, "the login sent is the login stored");
        compare(login.authMode, 1);
        compare(login.ssoToken, "zelo-token");
        compare(login.companySubDomain, data.company);
        compare(login.mspSubDomain, "northwind");
        compare(login.morvaId, data.morvaId);
        compare(login.locationName, "EUC1");
        compare(login.zeloDomain, "");
        compare(login.autoLoginEnabled, true);
        compare(login.lastLogged, { l: "nora@example.test", p: Base64.encode("secret") });
        compare(Object.keys(login), ["isLoggedIn", "zeloDomain", "morvaDomain", "authMode", "ssoToken", "locationName",
                                     "mspSubDomain", "companySubDomain", "isEnterprise", "autoLoginEnabled", "userId",
                                     "morvaId", "accountName", "displayName", "lastLogged"]);
        compare(services.user.toQtAuthObject().lastLogged, null, "the password goes with the login event only");
        compare(services.authenticator.status, "form");
        compare(services.authenticator.errors, []);
        verify(!services.authenticator.inProgress);
    }

    function test_one_time_code_data() {
        return [
            { tag: "right code", verify: zeloSuccess("otp@example.test"), status: "form", errors: [], loggedIn: true },
            { tag: "wrong code stays", verify: json({ code: "ERR_OTP_INVALID" }), status: "otp_reqired",
              errors: ["Wrong authentication code. Please try again."], loggedIn: false },
            { tag: "expired key goes back", verify: json({ code: "ERR_OTP_KEY_INVALID" }), status: "form",
              errors: ["You have been inactive for a long time. Please log in again"], loggedIn: false },
            { tag: "refused request", verify: json({ code: "ERR_MISSING_PARAM" }), status: "otp_reqired",
              errors: ["Something wrong on sended data"], loggedIn: false },
            { tag: "unreachable", verify: { status: 0, body: "" }, status: "otp_reqired",
              errors: ["Can't connect to zelo.test"], loggedIn: false }
        ];
    }

    function test_one_time_code(data) {
        var services = started();
        FakeHttp.answer(zeloAuth, [json({ code: "OTP_REQUIRED", data: { otpKey: "key-1" } })]);
        FakeHttp.answer(zeloOtp, [data.verify]);
        FakeHttp.answer(tokenInfo, [json({ userId: 7102 })]);
        signInZelo(services, "otp@example.test", "secret");
        compare(services.authenticator.status, "otp_reqired");
        verify(!services.user.isLogined);

        services.authenticator.identity.otpLogin("246810");
        compare(FakeHttp.requests(zeloOtp)[0].json, { otpKey: "key-1", otp: "246810" });
        compare(FakeHttp.requests(zeloOtp)[0].options, { ContentType: "application/json", XRequestedWith: "XMLHttpRequest" });
        compare(services.authenticator.status, data.status);
        compare(services.authenticator.errors, data.errors);
        compare(services.user.isLogined, data.loggedIn);
        if (data.loggedIn)
            compare(stored(services).morvaId, 7102);
        else
            compare(services.transport.store.AuthData, undefined, "a failed sign-in leaves the stored login alone");
    }

    function test_set_up_required() {
        var services = started();
        FakeHttp.answer(zeloAuth, [json({ code: "OTP_CONF_REQUIRED" })]);
        signInZelo(services, "setup@example.test", "secret");
        compare(services.authenticator.status, "conf_reqired");
        compare(services.authenticator.errors, []);
        services.authenticator.identity.formLogin();
        compare(services.authenticator.status, "conf_reqired");
        compare(services.authenticator.errors, ["Two-Factor Authentication still unconfigured"]);
        compare(FakeHttp.requests(zeloAuth)[1].json.email, "setup@example.test", "Done repeats the same sign-in");
    }

    function test_zelo_bad_data_telemetry() {
        var services = started();
        FakeHttp.answer(zeloAuth, [{ status: 200, body: "<html>", contentType: "text/html" }]);
        signInZelo(services, "nora@example.test", "secret");
        compare(services.authenticator.errors, ["Login server response problem"]);
        var event = JSON.parse(services.transport.logs[0][1]);
        compare(event.name, "LOGIN Zelo");
        compare(event.message, "BAD_RESPONSE_DATA");
        compare(event.usr_name, "nora@example.test");
    }

    function test_morva_sign_in() {
        var services = started();
        FakeHttp.answer(morvaAuth, [json({ status: 200, sessionId: "morva-session", userId: 7001 })]);
        signInMorva(services, "secret");

        var sent = FakeHttp.requests(morvaAuth)[0];
        compare(sent.host, "acme.morva.test");
        compare(sent.json, { username: "tech", password: "secret", rememberMe: true });
        compare(sent.fn, "requestMorva");
        compare(FakeHttp.requests(tokenInfo).length, 0, "a Morva sign-in needs no token check");
        var login = stored(services);
        compare(login.authMode, 2);
        compare(login.ssoToken, "morva-session");
        compare(login.locationName, "ONPREMISE");
        compare(login.companySubDomain, "acme");
        compare(login.mspSubDomain, "acme");
        compare(login.morvaDomain, "morva.test");
        compare(login.userId, 7001);
        compare(login.morvaId, 7001);
        compare(login.accountName, "tech");
        compare(login.lastLogged.d, "acme.morva.test");
        compare(services.env.morvaDomain, "morva.test");
        compare(services.user.getAuthType(), App.AuthTypes.SESSION_ID);
    }

    function test_morva_failure_telemetry_data() {
        return [
            { tag: "wrong password", answer: json({ status: 403, errors: { credentials: "Bad credentials" } }),
              text: "Bad credentials", message: "BAD_RESPONSE_DATA" },
            { tag: "unreachable", answer: { status: 0, body: "" }, text: "Can't connect to acme.morva.test",
              message: "NO_CONNECTION" },
            { tag: "server error", answer: { status: 500, body: "" }, text: "Server returned error with code 500",
              message: "RESPONSE_CODE_500" }
        ];
    }

    function test_morva_failure_telemetry(data) {
        var services = started({ "AuthData": "{}" });
        FakeHttp.answer(morvaAuth, [data.answer]);
        signInMorva(services, "secret");
        compare(services.authenticator.errors, [data.text]);
        verify(!services.user.isLogined);
        compare(services.transport.store.AuthData, "{}");
        var event = JSON.parse(services.transport.logs[0][1]);
        compare(event.name, "LOGIN Morva");
        compare(event.message, data.message);
        compare(event.userMessage, data.text);
        compare(event.usr_domain, "acme.morva.test");
        compare(services.transport.logs[0][0], 3);
    }

    // A login as the native side keeps it for the next start.
    function storedLogin(authMode, password, remember) {
        return JSON.stringify({ isLoggedIn: true, zeloDomain: "", morvaDomain: "morva.test", authMode: authMode,
                                ssoToken: "old", locationName: authMode === 2 ? "ONPREMISE" : "EUC1",
                                mspSubDomain: authMode === 2 ? "acme" : "northwind",
                                companySubDomain: authMode === 2 ? "acme" : "northwind-msp", isEnterprise: false,
                                autoLoginEnabled: remember, userId: 7001, morvaId: 7001,
                                accountName: authMode === 2 ? "tech" : "nora@example.test", displayName: "x",
                                lastLogged: { l: authMode === 2 ? "tech" : "nora@example.test",
                                              p: Base64.encode(password) } });
    }

    function test_autologin_data() {
        return [
            { tag: "morva, unreachable", mode: 2, remember: true, env: "TEST", path: morvaAuth, requests: 1,
              errors: ["Autologin error: Can't connect to acme.morva.test"] },
            { tag: "zelo, unreachable", mode: 1, remember: true, env: "TEST", path: zeloAuth, requests: 1,
              errors: ["Autologin error: Can't connect to zelo.test"] },
            { tag: "zelo, not found: no prefix", mode: 1, remember: true, env: "TEST", path: zeloAuth, requests: 1,
              answer: json({ code: "ERR_USER_NOT_FOUND" }),
              errors: ["There is no user with this domain\\login in the system. Please try again."] },
            { tag: "zelo, code needed", mode: 1, remember: true, env: "TEST", path: zeloAuth, requests: 1,
              answer: json({ code: "OTP_REQUIRED", data: { otpKey: "k" } }), errors: [], status: "otp_reqired" },
            { tag: "not to stay signed in", mode: 2, remember: false, env: "TEST", path: morvaAuth, requests: 0,
              errors: [] },
            { tag: "environment changed", mode: 2, remember: true, env: "PREVIEW", path: morvaAuth, requests: 0,
              errors: [] }
        ];
    }

    function test_autologin(data) {
        var services = started({ "AuthData": storedLogin(data.mode, "pässwörd", data.remember),
                                 "ENV": JSON.stringify({ name: data.env }) });
        if (data.answer)
            FakeHttp.answer(data.path, [data.answer]);
        services.authenticator.autologin();
        var sent = FakeHttp.requests(data.path);
        compare(sent.length, data.requests);
        if (sent.length > 0)
            compare(sent[0].json.password, "pässwörd", "the stored password is sent as it was typed");
        compare(services.authenticator.errors, data.errors);
        compare(services.authenticator.status, data.status || "form");
        verify(!services.user.isLogined);
    }

    // Typed, signed in, stored by the native side, and back in the form at the
    // next start: a password outside ASCII comes back as it was.
    function test_password_survives_the_stored_login_data() {
        return [
            { tag: "morva, accents and euro", mode: 2, password: "pässwörd€" },
            { tag: "morva, quotes and backslash", mode: 2, password: "a\"b\\c'" },
            { tag: "zelo, CJK, Cyrillic and astral plane", mode: 1, password: "密码 ключ 🔑" },
            { tag: "zelo, ASCII", mode: 1, password: "secret" }
        ];
    }

    function test_password_survives_the_stored_login(data) {
        var first = started({ "ENV": JSON.stringify({ name: "TEST" }) });
        FakeHttp.answer(morvaAuth, [json({ status: 200, sessionId: "s", userId: 7001 })]);
        FakeHttp.answer(zeloAuth, [zeloSuccess("nora@example.test")]);
        FakeHttp.answer(tokenInfo, [json({ userId: 7101 })]);
        if (data.mode === 2)
            signInMorva(first, data.password);
        else
            signInZelo(first, "nora@example.test", data.password);
        verify(first.user.isLogined);
        verify(first.transport.store.AuthData.indexOf(data.password) === -1, "the password is not stored as text");

        var second = started(first.transport.store);
        compare(second.authenticator.getFormData().password, data.password);
        compare(second.authenticator.getFormData().remember, true);
        second.authenticator.autologin();
        var path = data.mode === 2 ? morvaAuth : zeloAuth;
        compare(FakeHttp.requests(path)[1].json.password, data.password);
    }

    function test_sign_out() {
        var services = started();
        FakeHttp.answer(morvaAuth, [json({ status: 200, sessionId: "s", userId: 7001 })]);
        signInMorva(services, "secret");
        services.user.logout();

        verify(!services.user.isLogined);
        compare(services.transport.store.AuthData, "{}");
        compare(nativeEvents(services), ["UserLoggedIn", "UserLoggedOut"]);
        compare(services.transport.events[1][1], "true");
        var form = services.authenticator.getFormData();
        compare(form.authMode, App.AuthMode.Morva);
        compare(form.login, "tech");
        compare(form.domain, "acme.morva.test");
        compare(form.password, "", "the password went with the login event");
        compare(form.remember, false);
    }

    function test_portal_user_changes_data() {
        var V = [json({ userId: 7001 })];
        var gone = [{ status: 401, body: { error: "Invalid token" } }];
        return [
            { tag: "morva user deleted", mode: 2, users: [{ id: 7001, isDeleted: true }], check: V, out: true },
            { tag: "morva user id as text", mode: 2, users: [{ id: "7001", isDeleted: true }], check: V, out: true },
            { tag: "morva user changed, token valid", mode: 2, users: [{ id: 7001, isDeleted: false }], check: V,
              out: false, checks: 1 },
            { tag: "morva user changed, token gone", mode: 2, users: [{ id: 7001 }], check: gone, out: true,
              checks: 1 },
            { tag: "morva user changed, portal unreachable", mode: 2, users: [{ id: 7001 }],
              check: [{ status: 0, body: "" }], out: false, checks: 1 },
            { tag: "another user deleted", mode: 2, users: [{ id: 7002, isDeleted: true }], check: V, out: false,
              checks: 0 },
            { tag: "zelo user deleted", mode: 1, users: [{ username: "nora@example.test", isZeloUser: true,
                                                            isDeleted: true }], check: V, out: true },
            { tag: "zelo user deleted, e-mail in other case", mode: 1,
              users: [{ username: "Nora@Example.TEST", isZeloUser: true, isDeleted: true }], check: V, out: true },
            { tag: "zelo name of a portal user", mode: 1, users: [{ username: "nora@example.test", isZeloUser: false,
                                                                    isDeleted: true }], check: V, out: false,
              checks: 0 },
            { tag: "not a list", mode: 2, users: { id: 7001, isDeleted: true }, check: V, out: false, checks: 0 }
        ];
    }

    function test_portal_user_changes(data) {
        var services = started();
        FakeHttp.answer(morvaAuth, [json({ status: 200, sessionId: "s", userId: 7001 })]);
        FakeHttp.answer(zeloAuth, [zeloSuccess("nora@example.test")]);
        // A Zelo sign-in checks its token once itself.
        FakeHttp.answer(tokenInfo, (data.mode === 1 ? [json({ userId: 7001 })] : []).concat(data.check));
        if (data.mode === 2)
            signInMorva(services, "secret");
        else
            signInZelo(services, "nora@example.test", "secret");
        var checksBefore = FakeHttp.requests(tokenInfo).length;

        services.qtApi.updateUsersInfoByUsers({ users: data.users });
        compare(services.user.isLogined, !data.out);
        compare(services.transport.store.AuthData === "{}", data.out);
        if (data.checks !== undefined)
            compare(FakeHttp.requests(tokenInfo).length - checksBefore, data.checks);
    }

    function test_session_check_data() {
        return [
            { tag: "token gone", remember: true, check: { status: 401, body: "" }, out: true, checks: 1 },
            { tag: "token valid", remember: true, check: json({ userId: 7001 }), out: false, checks: 1 },
            { tag: "portal unreachable", remember: true, check: { status: 0, body: "" }, out: false, checks: 1 },
            { tag: "not to stay signed in", remember: false, check: { status: 401, body: "" }, out: false, checks: 0 }
        ];
    }

    function test_session_check(data) {
        var services = started();
        FakeHttp.answer(morvaAuth, [json({ status: 200, sessionId: "s", userId: 7001 })]);
        FakeHttp.answer(tokenInfo, [data.check]);
        signInMorva(services, "secret", data.remember);
        services.user.prolongSession();
        compare(FakeHttp.requests(tokenInfo).length, data.checks);
        compare(services.user.isLogined, !data.out);
        if (data.checks)
            compare(FakeHttp.requests(tokenInfo)[0].fn, "requestAuthMorva");
    }
}
