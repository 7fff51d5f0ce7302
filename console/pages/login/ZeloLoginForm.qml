import QtQuick 2.15
import QtQuick.Controls 1.4
import "../../js/app.js" as App

// The Zelo platform's form: e-mail, password and the location.
Column {
    id: form

    spacing: 12

    LoginField {
        objectName: "zeloLogin"
        label: qsTr("E-mail")
    }
    LoginField {
        objectName: "zeloPassword"
        label: qsTr("Password")
        echoMode: TextInput.Password
    }
    ComboBox {
        objectName: "locationPicker"
        width: 320
        visible: App.env.locationList().length > 1
        model: App.env.locationList().map(function (location) { return location.title; })
    }
    Row {
        width: 320

        CheckBox {
            width: parent.width / 2
            text: qsTr(" Stay signed in")
        }
        Text {
            width: parent.width / 2
            horizontalAlignment: Text.AlignRight
            text: qsTr("Forgot Password?")
            color: "#1f7a8c"
            font.pixelSize: 13
        }
    }
    Button {
        width: 320
        text: qsTr("Sign In")
    }
}
