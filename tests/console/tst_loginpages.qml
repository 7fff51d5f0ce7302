import QtQuick 2.15
import QtTest 1.15
import "../../console/js/app.js" as App
import "../../console/pages"
import "FakeHttp.js" as FakeHttp

// The login pages over the console's services: what the technician types,
// picks and reads, with the portals' answers scripted.
TestCase {
    id: testCase

    name: "LoginPages"
    when: windowShown
    width: 645
    height: 545
    visible: true

    readonly property string environments: JSON.stringify({
        "name": "TEST", "default_location": "EUC1",
        "locations": { "EUC1": { "morvaDomain": "morva.test", "zeloDomain": "zelo.test" },
                       "US1": { "morvaDomain": "us.morva.test", "zeloDomain": "us.zelo.test" } } })

    Component {
        id: servicesComponent

        ConsoleServices {}
    }
    Component {
        id: loginComponent

        LoginComponent {
            width: 645
            height: 505
            focus: true
        }
    }

    function init() {
        FakeHttp.reset();
    }

    function opened(stored) {
        var services = createTemporaryObject(servicesComponent, testCase,
                                             { "environments": environments, "stored": stored || {} });
        services.start();
        var page = createTemporaryObject(loginComponent, testCase);
        page.forceActiveFocus();
        return { services: services, page: page };
    }

    function child(page, name) {
        var found = findChild(page, name);
        verify(found, name);
        return found;
    }

    function historyOf(records) {
        var history = { v: 4, data: { Zelo: {}, Morva: {} } };
        records.forEach(function (record, index) {
            record.lastLoginTime = 100 + index;
            record.envName = record.envName || "TEST";
            var group = record.authMode === 1 ? "Zelo" : "Morva";
            history.data[group][record.accountName + "|" + record.companySubDomain + index] = record;
        });
        return JSON.stringify(history);
    }

    function test_arrow_keys_switch_tabs() {
        var ui = opened();
        var tabs = child(ui.page, "loginTabs");
        compare(tabs.authMode, App.AuthMode.Zelo);
        keyClick(Qt.Key_Right);
        compare(tabs.authMode, App.AuthMode.Morva);
        verify(child(ui.page, "morvaDomain"));
        keyClick(Qt.Key_Left);
        compare(tabs.authMode, App.AuthMode.Zelo);
    }

    function test_form_checks_data() {
        return [
            { tag: "morva: two labels", mode: 2, fields: { morvaDomain: "morva.test", morvaLogin: "t", morvaPassword: "p" },
              errors: { morvaDomain: "Domain is incorrect" } },
            { tag: "morva: empty", mode: 2, fields: { morvaDomain: "", morvaLogin: "", morvaPassword: "" },
              errors: { morvaDomain: "Domain can't be empty", morvaLogin: "Login can't be empty",
                        morvaPassword: "Password can't be empty" } },
            { tag: "zelo: empty", mode: 1, fields: { zeloLogin: "", zeloPassword: "" },
              errors: { zeloLogin: "Email can't be empty", zeloPassword: "Password can't be empty" } }
        ];
    }

    function test_form_checks(data) {
        var ui = opened();
        child(ui.page, "loginTabs").authMode = data.mode;
        for (var name in data.fields)
            child(ui.page, name + "Input").text = data.fields[name];
        mouseClick(child(ui.page, data.mode === 2 ? "morvaSignIn" : "zeloSignIn"));
        for (var field in data.errors)
            compare(child(ui.page, field + "Error").text, data.errors[field]);
        compare(FakeHttp.sent.length, 0, "nothing is sent");
    }

    function test_enter_in_the_password_signs_in() {
        var ui = opened();
        child(ui.page, "loginTabs").authMode = 2;
        child(ui.page, "morvaDomainInput").text = "acme.morva.test";
        child(ui.page, "morvaLoginInput").text = "tech";
        var password = child(ui.page, "morvaPasswordInput");
        password.text = "secret";
        FakeHttp.answer("/api/rest/v1/auth/authenticate",
                        [{ status: 200, body: { status: 200, sessionId: "s", userId: 7001 } }]);
        password.forceActiveFocus();
        keyClick(Qt.Key_Return);
        verify(ui.services.user.isLogined);
        compare(password.text, "", "a successful sign-in clears the password");
    }

    function test_failure_shows_above_the_form() {
        var ui = opened();
        child(ui.page, "loginTabs").authMode = 1;
        child(ui.page, "zeloLoginInput").text = "nobody@example.test";
        child(ui.page, "zeloPasswordInput").text = "x";
        FakeHttp.answer("/app/sso/api/auth", [{ status: 200, body: { code: "ERR_USER_NOT_FOUND" } }]);
        mouseClick(child(ui.page, "zeloSignIn"));
        compare(child(ui.page, "loginErrors").errors,
                ["There is no user with this domain\\login in the system. Please try again."]);
        compare(child(ui.page, "zeloPasswordInput").text, "x", "a failed sign-in keeps what was typed");
    }

    function test_pages_follow_the_sign_in() {
        var ui = opened();
        child(ui.page, "zeloLoginInput").text = "otp@example.test";
        child(ui.page, "zeloPasswordInput").text = "secret";
        FakeHttp.answer("/app/sso/api/auth", [{ status: 200, body: { code: "OTP_REQUIRED", data: { otpKey: "k" } } },
                                               { status: 200, body: { code: "OTP_CONF_REQUIRED" } }]);
        mouseClick(child(ui.page, "zeloSignIn"));
        compare(ui.page.status, "otp_reqired");
        var code = child(ui.page, "otpCodeInput");
        mouseClick(child(ui.page, "otpSubmit"));
        compare(child(ui.page, "otpCodeError").text, "Code field can't be empty");
        code.forceActiveFocus();
        keyClick(Qt.Key_1);
        keyClick(Qt.Key_A);
        for (var i = 0; i < 7; ++i)
            keyClick(Qt.Key_2);
        compare(code.text, "122222", "six digits at most, digits only");
        mouseClick(child(ui.page, "otpBack"));
        compare(ui.page.status, "form");

        mouseClick(child(ui.page, "zeloSignIn"));
        compare(ui.page.status, "conf_reqired");
        var configure = child(ui.page, "configureButton");
        compare(configure.text, "Configure");
    }

    function test_history_choices_data() {
        return [
            { tag: "zelo accounts of the picked location", mode: 1, field: "zeloLogin",
              records: [{ authMode: 1, accountName: "eu@example.test", companySubDomain: "n-msp", locationName: "EUC1" },
                        { authMode: 1, accountName: "us@example.test", companySubDomain: "n-msp", locationName: "US1" },
                        { authMode: 1, accountName: "old@example.test", companySubDomain: "n-msp", locationName: "EUC1",
                          envName: "PRODUCTION" }],
              labels: ["eu@example.test"], fills: { zeloLogin: "eu@example.test" } },
            { tag: "morva portals once each", mode: 2, field: "morvaDomain",
              records: [{ authMode: 2, accountName: "a", companySubDomain: "acme", morvaDomain: "morva.test" },
                        { authMode: 2, accountName: "b", companySubDomain: "acme", morvaDomain: "morva.test" },
                        { authMode: 2, accountName: "c", companySubDomain: "globex", morvaDomain: "other.test" }],
              labels: ["acme.morva.test", "globex.other.test"],
              fills: { morvaDomain: "acme.morva.test", morvaLogin: "b" } },
            { tag: "morva accounts of the typed portal", mode: 2, field: "morvaLogin", domain: "https://acme.morva.test/",
              records: [{ authMode: 2, accountName: "a", companySubDomain: "acme", morvaDomain: "morva.test" },
                        { authMode: 2, accountName: "b", companySubDomain: "acme", morvaDomain: "morva.test" },
                        { authMode: 2, accountName: "c", companySubDomain: "globex", morvaDomain: "morva.test" }],
              labels: ["b", "a"], fills: { morvaLogin: "b" } }
        ];
    }

    function test_history_choices(data) {
        var ui = opened({ "loginHistory": historyOf(data.records), "ENV": "{\"name\":\"TEST\"}" });
        child(ui.page, "loginTabs").authMode = data.mode;
        if (data.domain)
            child(ui.page, "morvaDomainInput").text = data.domain;
        var passwordName = data.mode === 1 ? "zeloPasswordInput" : "morvaPasswordInput";
        child(ui.page, passwordName).text = "typed";
        var field = child(ui.page, data.field);
        compare(field.choices.map(function (choice) { return choice.label; }), data.labels);

        mouseClick(child(ui.page, data.field + "History"));
        verify(field.dropDownOpen);
        var dropDown = child(ui.page, data.field + "DropDown");
        mouseClick(dropDown, dropDown.width / 2, 15);
        verify(!field.dropDownOpen);
        for (var name in data.fills)
            compare(child(ui.page, name + "Input").text, data.fills[name]);
        compare(child(ui.page, passwordName).text, "", "choosing clears the password");
    }

    function test_location_picker() {
        var ui = opened();
        var picker = child(ui.page, "locationPicker");
        verify(picker.visible, "two locations give a drop-down");
        compare(picker.model, ["CIT", "CIT"]);
        ui.services.env.locationName = "ONPREMISE";
        child(ui.page, "loginTabs").authMode = 2;
        child(ui.page, "loginTabs").authMode = 1;
        compare(ui.services.env.locationName, "EUC1", "the Zelo tab puts a location of the environment in the picker");
    }
}
