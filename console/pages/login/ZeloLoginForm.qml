import QtQuick 2.15
import QtQuick.Controls 1.4
import "../../js/app.js" as App

// The Zelo platform's form: e-mail, password and the location.
Column {
    id: form

    readonly property var locations: App.env.locationList()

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
        visible: form.locations.length > 1
        model: form.locations.map(function (location) { return location.title; })
    }
    Text {
        objectName: "locationTitle"
        visible: form.locations.length === 1
        text: visible ? form.locations[0].title : ""
        textFormat: Text.PlainText
        color: "#17324d"
        font.pixelSize: 14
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
