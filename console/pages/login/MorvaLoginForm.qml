import QtQuick 2.15
import QtQuick.Controls 1.4
import "../../js/app.js" as App
import "../../js/LoginData.js" as LoginData
import "../../js/LoginForm.js" as LoginForm

// A Morva portal's form: the portal's domain, login and password.
Column {
    id: form

    property var portalChoices: []
    readonly property var accountChoices: LoginData.morvaAccountChoices(historyRecords,
                                                                        LoginForm.parseDomain(domain.text))
    property var historyRecords: []

    function fill(data) {
        if (data.authMode !== App.AuthMode.Morva)
            return;
        domain.text = data.domain || "";
        login.text = data.login || "";
        password.text = data.password || "";
        remember.checked = data.remember === true;
    }

    function refreshChoices() {
        historyRecords = App.morvaHistory();
        portalChoices = LoginData.morvaPortalChoices(historyRecords);
    }

    function submit() {
        var typed = { "domain": domain.text, "login": login.text, "password": password.text };
        var errors = LoginForm.morvaErrors(typed);
        domain.error = errors.domain || "";
        login.error = errors.login || "";
        password.error = errors.password || "";
        if (LoginForm.hasErrors(errors) || App.authenticator.inProgress)
            return;
        var portal = LoginForm.parseDomain(domain.text);
        App.authenticator.init({ "type": App.AuthMode.Morva, "data": {
            "login": login.text, "password": password.text, "remember": remember.checked,
            "portalName": portal.portalName, "morvaDomain": portal.morvaDomain,
            "domain": domain.text, "locationName": "ONPREMISE" } });
        App.authenticator.identity.formLogin();
    }

    spacing: 10

    Component.onCompleted: {
        fill(App.authenticator.getFormData());
        refreshChoices();
    }

    Connections {
        target: App.authenticator

        function onInitialized() {
            form.fill(App.authenticator.getFormData());
        }
    }
    Connections {
        target: App.events

        function onUserLogined() {
            password.text = "";
        }
        function onHistoryChanged() {
            form.refreshChoices();
        }
    }

    LoginField {
        id: domain

        objectName: "morvaDomain"
        label: qsTr("Domain")
        focus: true
        choices: form.portalChoices
        onAccepted: login.input.forceActiveFocus()
        onChosen: {
            domain.text = choice.domain;
            login.text = choice.login;
            password.text = "";
            password.input.forceActiveFocus();
        }
    }
    LoginField {
        id: login

        objectName: "morvaLogin"
        label: qsTr("Login")
        choices: form.accountChoices
        onAccepted: password.input.forceActiveFocus()
        onChosen: {
            login.text = choice.login;
            password.text = "";
            password.input.forceActiveFocus();
        }
    }
    LoginField {
        id: password

        objectName: "morvaPassword"
        label: qsTr("Password")
        echoMode: TextInput.Password
        onAccepted: form.submit()
    }
    CheckBox {
        id: remember

        objectName: "morvaRemember"
        text: qsTr(" Stay signed in")
    }
    Button {
        objectName: "morvaSignIn"
        width: 320
        text: qsTr("Sign In")
        onClicked: form.submit()
    }
}
