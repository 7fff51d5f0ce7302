import QtQuick 2.15
import QtQuick.Controls 1.4
import "../../js/app.js" as App
import "../../js/LoginData.js" as LoginData
import "../../js/LoginForm.js" as LoginForm

// The Zelo platform's form: e-mail, password and the location.
Column {
    id: form

    readonly property var locations: App.env.locationList()
    readonly property int locationIndex: {
        for (var i = 0; i < locations.length; ++i) {
            if (locations[i].name === App.env.locationName)
                return i;
        }
        return -1;
    }
    property var choices: []

    function fill(data) {
        if (data.authMode !== App.AuthMode.Zelo)
            return;
        login.text = data.login || "";
        password.text = data.password || "";
        remember.checked = data.remember === true;
    }

    function refreshChoices() {
        choices = LoginData.zeloChoices(App.zeloHistory(), App.env.locationName);
    }

    function submit() {
        var data = { "login": login.text, "password": password.text, "remember": remember.checked,
                     "locationName": App.env.locationName };
        var errors = LoginForm.zeloErrors(data);
        login.error = errors.login || "";
        password.error = errors.password || "";
        if (LoginForm.hasErrors(errors) || App.authenticator.inProgress)
            return;
        App.authenticator.init({ "type": App.AuthMode.Zelo, "data": data });
        App.authenticator.identity.formLogin();
    }

    spacing: 10

    Component.onCompleted: {
        if (locationIndex === -1 && locations.length > 0)
            App.env.locationName = locations[0].name;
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
    Connections {
        target: App.env

        function onLocationNameChanged() {
            form.refreshChoices();
        }
    }

    LoginField {
        id: login

        objectName: "zeloLogin"
        label: qsTr("E-mail")
        focus: true
        choices: form.choices
        onAccepted: password.input.forceActiveFocus()
        onChosen: {
            login.text = choice.login;
            password.text = "";
            password.input.forceActiveFocus();
        }
    }
    LoginField {
        id: password

        objectName: "zeloPassword"
        label: qsTr("Password")
        echoMode: TextInput.Password
        onAccepted: form.submit()
    }
    Row {
        spacing: 8
        visible: form.locations.length > 0

        LocationMark {
            anchors.verticalCenter: parent.verticalCenter
            icon: form.locationIndex >= 0 ? form.locations[form.locationIndex].icon : ""
        }
        ComboBox {
            objectName: "locationPicker"
            width: 320 - 30
            visible: form.locations.length > 1
            model: form.locations.map(function (location) { return location.title; })
            currentIndex: form.locationIndex
            onActivated: App.env.locationName = form.locations[index].name
        }
        Text {
            objectName: "locationTitle"
            anchors.verticalCenter: parent.verticalCenter
            visible: form.locations.length === 1
            textFormat: Text.PlainText
            text: form.locations.length === 1 ? form.locations[0].title : ""
            color: "#17324d"
            font.pixelSize: 14
        }
    }
    Row {
        width: 320

        CheckBox {
            id: remember

            objectName: "zeloRemember"
            width: parent.width / 2
            text: qsTr(" Stay signed in")
        }
        Text {
            objectName: "forgotPassword"
            width: parent.width / 2
            horizontalAlignment: Text.AlignRight
            text: qsTr("Forgot Password?")
            color: "#1f7a8c"
            font.pixelSize: 13
            font.underline: true

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: Qt.openUrlExternally("https://" + App.env.zeloDomain + "/app/password-reset-request")
            }
        }
    }
    Button {
        objectName: "zeloSignIn"
        width: 320
        text: qsTr("Sign In")
        onClicked: form.submit()
    }
}
